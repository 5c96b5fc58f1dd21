#include "silence_watchdog.h"

#include <algorithm>

namespace nntp {

SilenceWatchdog::SilenceWatchdog(QObject* owner) : replyTimer_(owner), progressTimer_(owner) {
    replyTimer_.setSingleShot(true);
    QObject::connect(&replyTimer_, &QTimer::timeout, owner, [this] { Expired(); });
    QObject::connect(&progressTimer_, &QTimer::timeout, owner, [this] { WindowEnded(); });
}

void SilenceWatchdog::SetReplyTimeout(int milliseconds) {
    replyTimeoutMs_ = std::max(1, milliseconds);
    if (replyTimer_.isActive())
        replyTimer_.start(replyTimeoutMs_);
}

void SilenceWatchdog::SetProgressFloor(int windowMs, std::size_t minimumBytes) {
    progressWindowMs_ = std::max(1, windowMs);
    progressFloor_ = minimumBytes;
}

void SilenceWatchdog::Begin() {
    windowBytes_ = 0;
    progressTimer_.start(progressWindowMs_);
}

// The reply timer is not re-armed for every read: it runs on, and when it
// fires it looks at how long the server has really been quiet.
void SilenceWatchdog::NoteActivity() {
    lastActivity_.restart();
    Arm();
}

void SilenceWatchdog::Arm() {
    if (!replyTimer_.isActive())
        replyTimer_.start(replyTimeoutMs_);
}

void SilenceWatchdog::Expired() {
    if (!Watching || !Watching())
        return;
    const qint64 quiet = lastActivity_.elapsed();
    if (quiet < replyTimeoutMs_) {
        replyTimer_.start(static_cast<int>(replyTimeoutMs_ - quiet));
        return;
    }
    if (OnSilent)
        OnSilent();
}

void SilenceWatchdog::WindowEnded() {
    const std::size_t received = std::exchange(windowBytes_, 0);
    // Nothing at all is the silence limit's to judge.
    if (received == 0 || received >= progressFloor_)
        return;
    if (OnCrawling)
        OnCrawling(received);
}

} // namespace nntp
