/*
 * Prepares the process's standard streams and file-creation mask before the rest of the program
 * runs.
 */
#include "process_setup.h"

#include <csignal>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

void KeepOutputFromEndingTheRun() {
    std::signal(SIGPIPE, SIG_IGN);
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(stream, F_GETFD) != -1)
            continue;
        const int null = ::open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // open takes the lowest free descriptor, so it usually lands on the closed stream itself
        // and needs no dup2.
        if (null >= 0 && null != stream) {
            ::dup2(null, stream);
            ::close(null);
        }
    }
}

void CreateFilesPrivately() {
    // umask can only be read by setting it, so the old mask comes back and is kept, with 077
    // added.
    const mode_t current = ::umask(077);
    ::umask(current | 077);
}
