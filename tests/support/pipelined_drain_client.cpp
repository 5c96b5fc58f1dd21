/*
 * Fetches a range of articles by number with many ARTICLE commands unanswered at once on the
 * socket of a BlockingNntpClient, counting replies without keeping their contents. DrainArticles
 * keeps at most `depth` commands in flight, polls for reading and writing together, and uses
 * non-blocking send and recv so a full send buffer never stops replies from being read. Each
 * received chunk goes to ReplyScanner, whose state carries across chunks and which reports the end
 * of each reply. The socket is read directly, past the client's own buffer.
 */
#include "pipelined_drain_client.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Where the reader stands in the stream of replies.
struct ReplyScanner {
    // The state persists across Scan calls, so a reply split anywhere between recv chunks is still
    // followed.
    bool inBody = false;
    bool lineStart = false; // the last byte ended a line
    int dotState = 0;       // 1: "." at a line's start, 2: ".\r"
    std::string status;

    // Consumes bytes; calls done(isArticle) for each complete reply.
    template <typename Done> void Scan(const char* data, std::size_t size, Done&& done) {
        std::size_t at = 0;
        while (at < size) {
            if (!inBody) {
                const void* found = std::memchr(data + at, '\n', size - at);
                const std::size_t end = found ? static_cast<const char*>(found) - data : size;
                status.append(data + at, end - at);
                at = end;
                if (!found)
                    return;
                ++at;
                // Only a 220 status opens a body; any other status, such as 423, is a whole reply
                // on one line.
                if (status.rfind("220", 0) == 0) {
                    inBody = true;
                    lineStart = true;
                    dotState = 0;
                } else {
                    done(false);
                }
                status.clear();
                continue;
            }
            // Mid-line with no dot pending, memchr skips straight to the next line end.
            if (!lineStart && dotState == 0) {
                const void* found = std::memchr(data + at, '\n', size - at);
                if (!found)
                    return;
                at = static_cast<const char*>(found) - data + 1;
                lineStart = true;
                continue;
            }
            const char c = data[at++];
            // Example: "body\r\n.\r\n" ends the article, while a stuffed "..x" line returns to
            // state 0 at its second byte.
            if (lineStart) {
                lineStart = c == '\n';
                dotState = c == '.' ? 1 : 0;
            } else if (dotState == 1) {
                dotState = c == '\r' ? 2 : 0;
                lineStart = c == '\n';
            } else if (c == '\n') { // ".\r\n": the end of the article
                inBody = false;
                dotState = 0;
                done(true);
            } else {
                dotState = 0;
            }
        }
    }
};

} // namespace

DrainResult DrainArticles(BlockingNntpClient& client, std::int64_t first, std::int64_t last,
                          int depth) {
    DrainResult result;
    const int fd = client.socketDescriptor();
    if (fd < 0) {
        result.Failure = "not connected";
        return result;
    }
    std::int64_t next = first;
    // Example: 1..1000 awaits 1000 replies; with last below first the loop never runs and the
    // result is Ok with nothing sent.
    std::int64_t awaited = last - first + 1;
    int inFlight = 0;
    std::string commands;
    std::size_t commandsSent = 0;
    std::vector<char> buffer(1 << 18);
    ReplyScanner scanner;
    const auto replied = [&](bool isArticle) {
        --inFlight;
        --awaited;
        ++(isArticle ? result.Articles : result.Missing);
    };
    while (awaited > 0) {
        // The buffer is reset only once fully sent, so a partial send keeps its offset.
        if (commandsSent == commands.size()) {
            commands.clear();
            commandsSent = 0;
        }
        // With depth 128 the first pass queues 128 commands; each reply then lets one more be
        // appended.
        for (; inFlight < depth && next <= last; ++next, ++inFlight)
            commands.append("ARTICLE ").append(std::to_string(next)).append("\r\n");
        pollfd watch{
            fd, static_cast<short>(POLLIN | (commandsSent < commands.size() ? POLLOUT : 0)), 0};
        if (::poll(&watch, 1, 30000) <= 0) {
            if (errno == EINTR)
                continue;
            result.Failure = "the server fell silent";
            return result;
        }
        // MSG_DONTWAIT sends only what fits now; the rest goes on a later pass.
        if (watch.revents & POLLOUT) {
            const ssize_t sent =
                ::send(fd, commands.data() + commandsSent, commands.size() - commandsSent,
                       MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent > 0)
                commandsSent += static_cast<std::size_t>(sent);
            else if (errno != EAGAIN && errno != EINTR) {
                result.Failure = "connection lost while sending";
                return result;
            }
        }
        if (watch.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            // A close before every awaited reply arrived is a failure.
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                result.Failure = "connection closed by the server";
                return result;
            }
            if (got > 0) {
                result.Bytes += static_cast<std::uint64_t>(got);
                scanner.Scan(buffer.data(), static_cast<std::size_t>(got), replied);
            }
        }
    }
    result.Ok = true;
    return result;
}
