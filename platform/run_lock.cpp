#include "run_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::string ReadHolder(int fd) {
    char text[32] = {};
    const ssize_t read = ::pread(fd, text, sizeof text - 1, 0);
    std::string holder(text, read > 0 ? static_cast<std::size_t>(read) : 0);
    holder.erase(std::min(holder.find('\n'), holder.size()));
    return holder;
}

} // namespace

Result<RunLock> RunLock::Acquire(const std::string& directory) {
    std::error_code noCurrent;
    const std::string shown = directory.empty() || directory == "."
                                  ? std::filesystem::current_path(noCurrent).string()
                                  : directory;
    const std::string path =
        (std::filesystem::path(shown.empty() ? "." : shown) / FileName).string();
    // Not truncated on opening: the holder's process number stays readable.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Failure("Unable to open " + path + ": " + std::strerror(errno));
    // flock belongs to the open file, not the process: a second open in this
    // process is refused too, and children started later do not inherit it
    // through exec (O_CLOEXEC).
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        const int error = errno;
        std::string holder;
        // The holder writes its number just after taking the lock.
        for (int tries = 0; error == EWOULDBLOCK && holder.empty() && tries < 40; ++tries) {
            holder = ReadHolder(fd);
            if (holder.empty())
                ::usleep(5000);
        }
        ::close(fd);
        if (error != EWOULDBLOCK)
            return Failure("Unable to lock " + path + ": " + std::strerror(error));
        return Failure("Zandrel is already running in " + shown +
                       (holder.empty() ? std::string() : " (process " + holder + ")"));
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Only a note for the next start's message; a failure costs nothing else.
    // Written over the old number before cutting, so it is never empty.
    if (::pwrite(fd, pid.data(), pid.size(), 0) < 0 ||
        ::ftruncate(fd, static_cast<off_t>(pid.size())) != 0) {
    }
    return RunLock(fd);
}

RunLock::RunLock(RunLock&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

RunLock::~RunLock() {
    if (fd_ >= 0)
        ::close(fd_);
}
