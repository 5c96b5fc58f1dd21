#include "read_ahead.h"

#include <algorithm>

namespace nntp {

void ReadAhead::SetLimits(std::size_t commands, std::size_t bytes) {
    commands_ = std::max<std::size_t>(1, commands);
    bytes_ = std::max<std::size_t>(1, bytes);
}

void ReadAhead::Plan(std::int64_t first, std::int64_t last) {
    plan_ = ArticlePlan();
    if (last < first)
        return;
    plan_.first = first;
    plan_.count = static_cast<std::size_t>(last - first + 1);
    window_ = std::min<std::size_t>(4, commands_);
}

void ReadAhead::Plan(std::vector<std::int32_t> numbers) {
    plan_ = ArticlePlan();
    plan_.numbers = std::move(numbers);
    window_ = std::min<std::size_t>(4, commands_);
}

void ReadAhead::Drop() {
    stale_ += plan_.InFlight();
    plan_ = ArticlePlan();
}

std::optional<std::string> ReadAhead::Take(std::int32_t number, std::size_t buffered) {
    if (!Next(number))
        return std::nullopt;
    std::string batch = Batch(true, buffered);
    ++plan_.asked;
    return batch;
}

// Tops up the commands in flight, in one write, while the held replies are
// within bounds. A batch goes once a quarter of the window is free, not
// only when half has drained, so the pipe does not run dry between
// batches on a distant link. The window doubles with each batch up to the
// command ceiling and the cap the link's measure sets; memory stays within
// the byte bound however deep it is, as reading stops there (HoldBack).
std::string ReadAhead::Batch(bool atLeastOne, std::size_t buffered) {
    std::string batch;
    if (plan_.sent >= plan_.Size())
        return batch;
    const bool room = !heldBack_ && buffered < bytes_;
    const std::size_t window = std::min(window_, cap_);
    std::size_t target; // commands in flight once this is sent
    if (room && window > 0 && plan_.InFlight() + std::max<std::size_t>(1, window / 4) <= window)
        target = window;
    else if (atLeastOne && plan_.InFlight() == 0)
        target = 1;
    else
        return batch;
    batch.reserve((target - plan_.InFlight()) * 20);
    while (plan_.sent < plan_.Size() && plan_.InFlight() < target) {
        batch += "ARTICLE ";
        batch += std::to_string(plan_.At(plan_.sent));
        batch += "\r\n";
        ++plan_.sent;
    }
    if (room)
        window_ = std::min(window_ * 2, commands_);
    return batch;
}

void ReadAhead::Challenged() {
    stale_ += plan_.InFlight();
    plan_.sent = plan_.asked;
}

bool ReadAhead::HoldBack(bool idle, std::size_t buffered) {
    if (!Holding(idle) || buffered < bytes_)
        return false;
    heldBack_ = true;
    return true;
}

ReadAhead::Skipped ReadAhead::Skip(std::string_view line, std::size_t articleLimit) {
    if (inStaleText_) {
        if (line == ".") {
            inStaleText_ = false;
            --stale_;
            return Skipped::Line;
        }
        staleBytes_ += line.size() + 2;
        return staleBytes_ > 2 * articleLimit ? Skipped::Endless : Skipped::Line;
    }
    const std::optional<int> code = StatusCode(line);
    if (!code)
        return Skipped::NotAReply;
    if (*code == 220) { // an article follows, up to its dot
        inStaleText_ = true;
        staleBytes_ = 0;
        return Skipped::Line;
    }
    --stale_;
    return Skipped::Line;
}

void ReadAhead::ConnectionEnded(bool idle, const std::string& why) {
    if (idle && plan_.InFlight() > 0)
        lostAhead_ = why.empty() ? std::string("The connection was lost") : why;
}

void ReadAhead::Reset() {
    plan_ = ArticlePlan();
    stale_ = 0;
    inStaleText_ = false;
    heldBack_ = false;
}

} // namespace nntp
