// One run at a time per directory: two runs sharing TEMP, the packet being
// made and GROUPS.DAT would undo each other's work. The lock is an advisory
// lock on a file in the directory, held for the life of the process; the
// system lets go of it when the process ends in any way, so a lock left by a
// dead process never blocks.
#pragma once

#include "result.h"

#include <string>

class RunLock {
public:
    // The file the lock is taken on, in the directory.
    static constexpr const char* FileName = "ZANDREL.LCK";

    // Takes the directory's lock, or says which process holds it: "Zandrel
    // is already running in <dir> (process N)".
    static Result<RunLock> Acquire(const std::string& directory);

    RunLock(RunLock&& other) noexcept;
    RunLock& operator=(RunLock&&) = delete;
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;
    ~RunLock();

private:
    explicit RunLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};
