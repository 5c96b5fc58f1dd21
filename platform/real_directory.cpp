/*
 * Checks whether a path is itself a symbolic link and, if so, builds the message telling the user
 * to replace it.
 */
#include "real_directory.h"

#include <filesystem>

namespace fs = std::filesystem;

std::string SymbolicLinkProblem(const std::string& path, const std::string& what) {
    // With a trailing separator the link would be followed before it is seen.
    std::string itself = path;
    while (itself.size() > 1 && itself.back() == '/')
        itself.pop_back();
    std::error_code error;
    // symlink_status does not follow the link; an error, such as a missing path, reads as no link,
    // so the result is empty.
    if (!fs::is_symlink(fs::symlink_status(itself, error)))
        return {};
    const fs::path target = fs::read_symlink(itself, error);
    // The target is left out when the link cannot be read.
    return what + " " + itself + " is a symbolic link" +
           (error ? std::string() : " to " + target.string()) +
           "; Zandrel uses only a real directory there, and follows no link: replace the link "
           "by a directory";
}
