// Path building and directory emptying.
#include "vxutil.h"

#include <filesystem>
#include <vector>

namespace {
constexpr char PathSeparator = '/';
}

extern "C" {

std::string VxSlashIt(const std::string& path) {
    // An empty directory setting stays empty, so names built on it stay
    // relative instead of landing in the root directory.
    if (path.empty() || path.back() == PathSeparator)
        return path;
    return path + PathSeparator;
}

void VxEmptyDirectory(const std::string& directory) {
    // Never the current directory by accident: an empty setting empties nothing.
    if (directory.empty())
        return;
    // A link in the directory's place is not followed: its target can be any
    // folder of the user's. The trailing separator would follow it.
    std::string itself = directory;
    while (itself.size() > 1 && itself.back() == PathSeparator)
        itself.pop_back();
    std::error_code linkError;
    if (std::filesystem::symlink_status(itself, linkError).type() !=
        std::filesystem::file_type::directory)
        return;

    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error))
        names.push_back(it->path().filename().string());

    // Sub-directories go too: a crafted reply packet can leave one, and a
    // leftover must not break every later run. A link is removed as a link,
    // so nothing outside the directory is touched. Failures are skipped
    // without a word.
    const std::string prefix = VxSlashIt(directory);
    for (const std::string& name : names) {
        std::error_code ignored;
        std::filesystem::remove_all(prefix + name, ignored);
    }
}

} // extern "C"
