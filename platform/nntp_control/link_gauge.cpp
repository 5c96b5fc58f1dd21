#include "link_gauge.h"

#include <algorithm>

namespace nntp {

namespace {

// Rate samples span at least a round trip, and never less than this, so
// one burst from the kernel's buffer does not pass for the link's rate.
constexpr std::chrono::milliseconds ShortestSample{5};
// Samples in a row before a link is found narrow or wide.
constexpr int VerdictSamples = 2;

} // namespace

void LinkGauge::Reset() {
    *this = LinkGauge();
}

void LinkGauge::JudgeAgain() {
    verdict_ = Verdict::Unknown;
    plateauRate_ = 0;
    plateauDepth_ = 0;
    flatSamples_ = 0;
    wideSamples_ = 0;
}

void LinkGauge::CommandSent(Clock::time_point now) {
    commandPending_ = true;
    commandSentAt_ = now;
}

void LinkGauge::Received(std::size_t bytes, std::size_t inFlight, bool full,
                         Clock::time_point now) {
    if (commandPending_) {
        commandPending_ = false;
        const auto trip =
            std::chrono::duration_cast<std::chrono::microseconds>(now - commandSentAt_);
        if (roundTrip_.count() == 0 || trip < roundTrip_)
            roundTrip_ = std::max(trip, std::chrono::microseconds(1));
    }
    if (inFlight == 0) {
        sampling_ = false;
        return;
    }
    plannedBytes_ += bytes;
    if (!sampling_) {
        // These bytes crossed the link before the sample began.
        sampling_ = true;
        sampleStart_ = now;
        sampleBytes_ = 0;
        sampleFull_ = full;
        sampleDepth_ = inFlight;
        return;
    }
    sampleBytes_ += bytes;
    sampleFull_ = sampleFull_ || full;
    sampleDepth_ = std::max(sampleDepth_, inFlight);
    const auto span = now - sampleStart_;
    if (span < std::max<Clock::duration>(roundTrip_, ShortestSample))
        return;
    const double rate =
        static_cast<double>(sampleBytes_) / std::chrono::duration<double>(span).count();
    bestRate_ = std::max(bestRate_, rate);
    Judge(rate);
    sampleStart_ = now;
    sampleBytes_ = 0;
    sampleFull_ = full;
    sampleDepth_ = inFlight;
}

// A link is narrow when its rate is low and no longer grows though twice
// what was in flight when it last grew, or twice what it carries in a round
// trip, is in flight; a sample where this side held the bytes back says
// nothing of the link.
void LinkGauge::Judge(double rate) {
    if (verdict_ != Verdict::Unknown)
        return;
    // A burst may pass the rate once; a wide link does it sample after
    // sample.
    wideSamples_ = rate >= NarrowLinkBytesPerSecond ? wideSamples_ + 1 : 0;
    if (Nearby() || wideSamples_ >= VerdictSamples) {
        verdict_ = Verdict::Wide;
        return;
    }
    if (rate >= 1.25 * plateauRate_) {
        plateauRate_ = rate;
        plateauDepth_ = sampleDepth_;
        flatSamples_ = 0;
    } else if (!sampleFull_ && rate < NarrowLinkBytesPerSecond &&
               (sampleDepth_ >= 2 * plateauDepth_ ||
                static_cast<double>(sampleDepth_) * BytesPerArticle() >=
                    2 * bestRate_ * std::chrono::duration<double>(roundTrip_).count())) {
        if (++flatSamples_ >= VerdictSamples)
            verdict_ = Verdict::Narrow;
    } else {
        flatSamples_ = 0;
    }
}

double LinkGauge::BytesPerArticle() const {
    return articles_ == 0 ? 0 : static_cast<double>(plannedBytes_) / static_cast<double>(articles_);
}

std::size_t LinkGauge::Window(std::size_t floor, std::size_t ceiling) const {
    const double perArticle = BytesPerArticle();
    if (verdict_ == Verdict::Wide || Nearby() || bestRate_ <= 0 || perArticle <= 0)
        return ceiling;
    const double perTrip = bestRate_ * std::chrono::duration<double>(roundTrip_).count();
    // While measuring, twice as much again, so that a full link shows as a
    // rate that no longer grows with the window.
    const double gain = verdict_ == Verdict::Narrow ? 2 : 4;
    const double wanted = gain * perTrip / perArticle;
    if (wanted >= static_cast<double>(ceiling))
        return ceiling;
    return std::clamp(static_cast<std::size_t>(wanted), std::min(floor, ceiling), ceiling);
}

LinkGauge::Verdict LinkGauge::Link() const {
    return verdict_;
}

} // namespace nntp
