/*
 * Accepts connections on a loopback port, opens a matching connection upstream for each, and runs
 * two Carry threads per pair, one for each direction, which forward bytes after a fixed delay and
 * optionally under a token-bucket cap. The acceptor and the carriers poll with timeouts of at most
 * 100 ms, so the stopping flag set by the destructor ends them. Impl holds the shared state: the
 * socket list and carrier threads under its mutex, and Passed, which keeps client bytes and counts
 * server bytes under a mutex of its own. The destructor joins the acceptor before the carriers, so
 * no carrier is added while they are being joined.
 */
#include "latency_proxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Tries each address getaddrinfo returns, in order, until one connects; the family is left
// unspecified, so IPv4 and IPv6 results are both tried. The result is -1 when resolution fails or
// no address connects.
int ConnectTo(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE, which would end the whole test process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A send of zero bytes counts as failure, so the loop cannot spin on it.
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A cap on a direction's bandwidth: tokens are bytes, refilled at the rate
// up to a small burst. Rate 0: no cap.
class TokenBucket {
public:
    // The bucket starts full, so the first 16 KiB pass at once.
    explicit TokenBucket(std::int64_t bytesPerSecond)
        : rate_(static_cast<double>(bytesPerSecond)), tokens_(Burst), refilled_(Clock::now()) {}
    bool Capped() const { return rate_ > 0; }
    // How many of the wanted bytes may go now; they are taken.
    std::size_t Take(std::size_t wanted) {
        if (!Capped())
            return wanted;
        Refill();
        // tokens_ is fractional and the cast truncates, so 0.7 tokens grants nothing and the
        // caller waits.
        const std::size_t granted = std::min(wanted, static_cast<std::size_t>(tokens_));
        tokens_ -= static_cast<double>(granted);
        return granted;
    }
    // Milliseconds until `wanted` bytes (at most a burst) may go.
    int WaitFor(std::size_t wanted) {
        Refill();
        // The want is capped at a burst because Take grants part of a chunk; a 64 KiB chunk waits
        // only until 16 KiB are available.
        const double missing = std::min<double>(static_cast<double>(wanted), Burst) - tokens_;
        // Example: at 500000 B/s with 1000 tokens and 3000 wanted, 2000 are missing,
        // 2000*1000/500000 = 4 ms, plus 1 = 5 ms; the extra millisecond covers truncation so poll
        // does not wake too early. It is only called under a cap, where rate_ is above zero.
        return missing <= 0 ? 0 : static_cast<int>(missing * 1000 / rate_) + 1;
    }

private:
    // About ten full-sized segments: the link stays smooth at the
    // millisecond granularity of poll().
    static constexpr double Burst = 16 * 1024;
    void Refill() {
        const Clock::time_point now = Clock::now();
        // Example: 10 ms at 500000 B/s adds 5000 tokens, never more than Burst in total.
        tokens_ = std::min(Burst, tokens_ + std::chrono::duration<double>(now - refilled_).count() *
                                                rate_);
        refilled_ = now;
    }
    double rate_;
    double tokens_;
    Clock::time_point refilled_;
};

// What passed one way, for the wire log; the client's bytes are kept, the
// server's only counted.
struct Passed {
    std::mutex mutex;
    std::string clientBytes;
    std::size_t serverBytes = 0;
    void Note(bool fromClient, const char* data, std::size_t size) {
        std::lock_guard<std::mutex> lock(mutex);
        if (fromClient)
            clientBytes.append(data, size);
        else
            serverBytes += size;
    }
};

// One direction of one connection: what `from` sends reaches `to` a delay
// later, in order, no faster than the bandwidth allows; the end of the
// stream too. Under a cap, reading stops once the bytes held exceed what
// the link carries in a delay (plus a queue's worth), so the sender feels
// the narrow link as it would through a real one.
void Carry(int from, int to, std::chrono::milliseconds delay, std::int64_t bytesPerSecond,
           const std::atomic<bool>& stopping, Passed& passed, bool fromClient) {
    struct Held {
        Clock::time_point due;
        std::string bytes; // empty: the end of the stream
        std::size_t sent = 0;
    };
    std::deque<Held> held;
    std::size_t heldBytes = 0;
    TokenBucket bucket(bytesPerSecond);
    // Example: 4 Mbit/s is 500000 B/s; with 25 ms of delay that is 12500 bytes plus 65536, so
    // reading pauses above 78036 held bytes.
    const std::size_t heldLimit =
        bucket.Capped()
            ? static_cast<std::size_t>(bytesPerSecond * delay.count() / 1000) + 64 * 1024
            : SIZE_MAX;
    bool ended = false;
    std::vector<char> buffer(64 * 1024);
    while (!stopping) {
        // The 100 ms bound lets the loop see the stopping flag.
        int timeout = ended ? -1 : 100;
        if (!held.empty()) {
            const Held& front = held.front();
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(front.due - Clock::now());
            long long ms = wait.count();
            // When a chunk is due but the bucket is empty, the wait becomes the time until tokens
            // arrive.
            if (ms <= 0 && bucket.Capped() && !front.bytes.empty())
                ms = bucket.WaitFor(front.bytes.size() - front.sent);
            timeout = static_cast<int>(std::max<long long>(0, std::min<long long>(ms, 100)));
        } else if (ended) {
            break;
        }
        // Above the limit the socket is polled with no events, so poll only serves as the timer
        // for sending held bytes.
        const bool reading = !ended && heldBytes < heldLimit;
        pollfd p{from, static_cast<short>(reading ? POLLIN : 0), 0};
        const int ready = ::poll(&p, 1, timeout);
        // POLLHUP and POLLERR also lead to recv, whose zero or error result marks the end of the
        // stream.
        if (ready > 0 && reading && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
            if (n > 0) {
                passed.Note(fromClient, buffer.data(), static_cast<std::size_t>(n));
                held.push_back({Clock::now() + delay, std::string(buffer.data(), n)});
                heldBytes += static_cast<std::size_t>(n);
            } else if (n == 0 || errno != EINTR) {
                // The end is queued behind earlier chunks and delayed like them, so the peer sees
                // it only after all data.
                held.push_back({Clock::now() + delay, {}});
                ended = true;
            }
        }
        while (!held.empty() && held.front().due <= Clock::now()) {
            Held& chunk = held.front();
            // Half-closes: `to` sees end of stream while the other direction's carrier keeps
            // running.
            if (chunk.bytes.empty()) {
                ::shutdown(to, SHUT_WR);
                ::shutdown(from, SHUT_RD);
                return;
            }
            const std::size_t n = bucket.Take(chunk.bytes.size() - chunk.sent);
            // An empty bucket stops sending until the next pass, leaving the chunk at the front
            // with its offset in sent.
            if (n == 0)
                break;
            if (!WriteAll(to, chunk.bytes.data() + chunk.sent, n)) {
                ::shutdown(to, SHUT_WR);
                ::shutdown(from, SHUT_RD);
                return;
            }
            chunk.sent += n;
            // Bytes leaving the queue lower heldBytes, which can lift the pause on reading.
            heldBytes -= n;
            if (chunk.sent == chunk.bytes.size())
                held.pop_front();
        }
    }
}

} // namespace

struct LatencyProxy::Impl {
    std::string upstreamHost;
    int upstreamPort = 0;
    std::chrono::milliseconds delay{0};
    std::int64_t bytesPerSecond = 0;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    // Atomic because Connections() reads it from other threads.
    std::atomic<int> connections{0};
    std::thread acceptor;
    std::mutex mutex;
    std::vector<std::thread> carriers;
    std::vector<int> sockets;
    Passed passed;

    void Accept() {
        while (!stopping) {
            pollfd p{listener, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            // The upstream connection is made in the acceptor thread; if it fails the client is
            // closed and nothing is counted.
            const int server = ConnectTo(upstreamHost, upstreamPort);
            if (server < 0) {
                ::close(client);
                continue;
            }
            const int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ++connections;
            std::lock_guard<std::mutex> lock(mutex);
            sockets.push_back(client);
            sockets.push_back(server);
            // The carriers refer to stopping and passed inside Impl, which stays alive because the
            // destructor joins every carrier first.
            carriers.emplace_back(Carry, client, server, delay, bytesPerSecond, std::cref(stopping),
                                  std::ref(passed), true);
            carriers.emplace_back(Carry, server, client, delay, bytesPerSecond, std::cref(stopping),
                                  std::ref(passed), false);
        }
    }
};

LatencyProxy::LatencyProxy(const std::string& upstreamHost, int upstreamPort,
                           std::chrono::milliseconds oneWayDelay, std::int64_t bitsPerSecond)
    : d(std::make_unique<Impl>()) {
    d->upstreamHost = upstreamHost;
    d->upstreamPort = upstreamPort;
    d->delay = oneWayDelay;
    // Bits become bytes: 4'000'000 gives 500000; a negative rate becomes 0, no cap.
    d->bytesPerSecond = std::max<std::int64_t>(0, bitsPerSecond / 8);
    // The address keeps port 0, so the kernel picks a free port, read back by getsockname.
    d->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Any failure leaves port 0 and starts no acceptor; the destructor still closes an open
    // listener.
    if (d->listener < 0 ||
        ::bind(d->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(d->listener, 16) != 0 ||
        ::getsockname(d->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    d->port = ntohs(address.sin_port);
    d->acceptor = std::thread([this] { d->Accept(); });
}

LatencyProxy::~LatencyProxy() {
    // The acceptor is joined before the carriers so the vector of carriers no longer grows while
    // it is walked.
    d->stopping = true;
    if (d->acceptor.joinable())
        d->acceptor.join();
    for (std::thread& carrier : d->carriers)
        carrier.join();
    // Sockets are closed only after every carrier is joined, so no carrier uses a closed or reused
    // descriptor.
    for (const int fd : d->sockets)
        ::close(fd);
    if (d->listener >= 0)
        ::close(d->listener);
}

int LatencyProxy::Port() const {
    return d->port;
}

int LatencyProxy::Connections() const {
    return d->connections;
}

void LatencyProxy::CloseConnections() {
    std::lock_guard<std::mutex> lock(d->mutex);
    // shutdown, not close, keeps the descriptors valid for the carriers; their reads then see the
    // end of the stream, which they pass on after the delay and then stop.
    for (const int fd : d->sockets)
        ::shutdown(fd, SHUT_RDWR);
}

std::string LatencyProxy::ClientBytes() const {
    // Returns a copy taken under the lock, since carriers keep appending.
    std::lock_guard<std::mutex> lock(d->passed.mutex);
    return d->passed.clientBytes;
}

std::size_t LatencyProxy::ServerByteCount() const {
    std::lock_guard<std::mutex> lock(d->passed.mutex);
    return d->passed.serverBytes;
}
