// A TCP proxy on 127.0.0.1 that holds every chunk for a delay in each
// direction before passing it on: a distant server for tests and
// benchmarks, where the kernel's traffic shaping is not available. A round
// trip through it costs twice the delay. Given a bandwidth, each direction
// is also capped to it (a token bucket), a narrow link; otherwise the link
// stays as fast as loopback.
//
//   LatencyProxy proxy("127.0.0.1", 119, std::chrono::milliseconds(25));
//   control.Connect(proxy.Host(), proxy.Port()); // 50 ms round trip
//   LatencyProxy narrow("127.0.0.1", 119, std::chrono::milliseconds(25), 4'000'000); // 4 Mbit/s
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class LatencyProxy {
public:
    LatencyProxy(const std::string& upstreamHost, int upstreamPort,
                 std::chrono::milliseconds oneWayDelay, std::int64_t bitsPerSecond = 0);
    ~LatencyProxy();
    LatencyProxy(const LatencyProxy&) = delete;
    LatencyProxy& operator=(const LatencyProxy&) = delete;

    std::string Host() const { return "127.0.0.1"; }
    // 0 when it could not listen.
    int Port() const;
    // Connections accepted so far.
    int Connections() const;
    // Ends every connection in both directions now, as a server that
    // closes idle clients does.
    void CloseConnections();
    // Everything the clients sent (their commands, for a wire log) and the
    // count of bytes the server sent back, over all connections so far.
    std::string ClientBytes() const;
    std::size_t ServerByteCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
