// The control's watch over a server that stops answering: silence for
// longer than the reply timeout while a reply is due, or a reply that
// crawls, slower than a floor of bytes per window of an operation.
#pragma once

#include "nntp_wire.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstddef>
#include <functional>

namespace nntp {

class SilenceWatchdog {
public:
    explicit SilenceWatchdog(QObject* owner);

    // Asked when a limit is reached: is a reply due at all?
    std::function<bool()> Watching;
    // The server stayed quiet for the whole reply timeout.
    std::function<void()> OnSilent;
    // It sent something in the last window, but less than the floor.
    std::function<void(std::size_t received)> OnCrawling;

    void SetReplyTimeout(int milliseconds);
    void SetProgressFloor(int windowMs, std::size_t minimumBytes);
    int ReplyTimeoutMs() const { return replyTimeoutMs_; }
    int ProgressWindowMs() const { return progressWindowMs_; }

    // An operation begins and ends: the progress windows run between.
    void Begin();
    void End() { progressTimer_.stop(); }
    // Bytes arrived.
    void Received(std::size_t bytes) { windowBytes_ += bytes; }
    // The server was heard from (or a reply is now due): silence counts from
    // now.
    void NoteActivity();
    // Silence counts from the last activity, which stands.
    void Arm();
    // The silence so far was ours, not the server's.
    void Forgive() { lastActivity_.restart(); }
    void Disarm() { replyTimer_.stop(); }

private:
    void Expired();
    void WindowEnded();

    QTimer replyTimer_;
    QElapsedTimer lastActivity_;
    int replyTimeoutMs_ = 60000;
    QTimer progressTimer_;
    int progressWindowMs_ = 60000;
    std::size_t progressFloor_ = MinimumBytesPerMinute;
    std::size_t windowBytes_ = 0; // received since the window began
};

} // namespace nntp
