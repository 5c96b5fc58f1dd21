// What the link to the server does, measured from this side: the shortest
// round trip of a command, the rate replies arrive at while ARTICLE commands
// are in flight, and the bytes of an article's reply. From these come how
// many commands keep the link busy, and whether it is narrow enough for
// compression to pay.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace nntp {

// Below this rate (about 5 Mbit/s) a full link gains from COMPRESS DEFLATE:
// news text deflates to a third or less, and deflating keeps up with far
// more. Kept low, as a distant server's own pace can pass for a link's.
inline constexpr double NarrowLinkBytesPerSecond = 640'000;
// A server nearer than this round trip is on the machine or the LAN: the
// window stays at its ceiling (on loopback 16 commands in flight fetched
// 360 articles a second, 256 fetched 7,200), and compression stays off.
inline constexpr std::chrono::milliseconds NearbyRoundTrip{5};

class LinkGauge {
public:
    using Clock = std::chrono::steady_clock;

    // A new connection: nothing is known of it.
    void Reset();
    // Compression began: the link is judged again, in inflated bytes, as it
    // may now carry enough to be wide.
    void JudgeAgain();

    // A command went out with no reply due before it; the next bytes
    // received begin its reply.
    void CommandSent(Clock::time_point now);
    // Bytes arrived while inFlight ARTICLE commands awaited their replies.
    // full: the read took all it could, so more waited on this side and the
    // link is not what held them back.
    void Received(std::size_t bytes, std::size_t inFlight, bool full, Clock::time_point now);
    // A planned article's reply ended.
    void ArticleEnded() { ++articles_; }

    // The ARTICLE commands to keep in flight, within floor and ceiling. On
    // a distant link not yet judged, four times what one round trip carries
    // at the best rate seen, so the window grows each round trip while it
    // limits the rate and stops soon after the link does; on a link found
    // narrow, twice that, as more would only wait in the network's
    // buffers. Otherwise the ceiling: on a wide link a deeper window still
    // gains, and memory stays bounded by bytes.
    std::size_t Window(std::size_t floor, std::size_t ceiling) const;

    enum class Verdict { Unknown, Narrow, Wide };
    // Narrow: a distant link whose rate stayed under
    // NarrowLinkBytesPerSecond while twice the commands went in flight, two
    // samples running; Wide: it carried more than that two samples
    // running, or the server is nearby. Unknown until then.
    Verdict Link() const;

    // A round trip was measured, under NearbyRoundTrip.
    bool Nearby() const { return roundTrip_.count() > 0 && roundTrip_ < NearbyRoundTrip; }

private:
    double BytesPerArticle() const;
    void Judge(double rate);

    std::chrono::microseconds roundTrip_{0}; // 0: not measured
    bool commandPending_ = false;
    Clock::time_point commandSentAt_;

    // The sample under way: from the first bytes of a pipelined stretch.
    bool sampling_ = false;
    Clock::time_point sampleStart_;
    std::size_t sampleBytes_ = 0;
    bool sampleFull_ = false;     // this side, not the link, held bytes back
    std::size_t sampleDepth_ = 0; // most commands in flight during it

    double bestRate_ = 0; // bytes a second, best sample
    // The rate last grown by a quarter, and the commands in flight then.
    double plateauRate_ = 0;
    std::size_t plateauDepth_ = 0;
    int flatSamples_ = 0; // running: twice that depth and no gain
    int wideSamples_ = 0;
    Verdict verdict_ = Verdict::Unknown;
    std::uint64_t plannedBytes_ = 0;
    std::uint64_t articles_ = 0;
};

} // namespace nntp
