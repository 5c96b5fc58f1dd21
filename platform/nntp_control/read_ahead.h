// The read-ahead window of pipelined fetching: the articles the caller will
// ask for, the ARTICLE commands sent ahead of the calls, the received replies
// held for them, and the replies still due to commands nobody wants any more.
// It knows no stream: it says what to send and how to read each line.
#pragma once

#include "nntp_wire.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nntp {

class ReadAhead {
public:
    // The most ARTICLE commands sent ahead and the most received bytes held
    // for them.
    void SetLimits(std::size_t commands, std::size_t bytes);
    std::size_t CommandLimit() const { return commands_; }
    // The most commands to keep in flight for now, as the link's measure
    // says (within the limit); 0 sends no more until the caller asks for
    // an article with nothing in flight.
    void SetWindowCap(std::size_t commands) { cap_ = commands; }

    // A new plan: first to last, or the numbers given. A plan that was
    // running is dropped first (see Drop).
    void Plan(std::int64_t first, std::int64_t last);
    void Plan(std::vector<std::int32_t> numbers);
    bool Planned() const { return plan_.Size() > 0; }
    // The replies still due for the plan are nobody's now: they become stale.
    void Drop();

    // When number is the plan's next article, it is taken as asked for and
    // the answer is the commands to send first (maybe none); buffered is
    // what is received and not yet taken. Otherwise nothing.
    std::optional<std::string> Take(std::int32_t number, std::size_t buffered);
    bool Next(std::int32_t number) const {
        return plan_.asked < plan_.Size() && plan_.At(plan_.asked) == number;
    }
    std::size_t CommandsInFlight() const { return plan_.InFlight(); }

    // The server challenged the commands sent ahead too: their replies are
    // stale and the commands go again once the credentials are in.
    void Challenged();

    // Replies to planned commands wait while the control is idle.
    bool Holding(bool idle) const { return idle && stale_ == 0 && plan_.InFlight() > 0; }
    bool RepliesDue() const { return plan_.InFlight() > 0 || stale_ > 0; }
    bool InFlight() const { return plan_.InFlight() > 0; }

    // Reading stops once the replies held reach the byte limit; true when
    // it is to stop now.
    bool HoldBack(bool idle, std::size_t buffered);
    bool HeldBack() const { return heldBack_; }
    // Reading goes on; true when it had been held back.
    bool Release() { return std::exchange(heldBack_, false); }

    // A reply to a dropped command comes before any other. Its lines go
    // here while Skipping(); an article that goes on beyond twice
    // articleLimit, or a line that is no reply, is the connection's end.
    enum class Skipped { Line, Endless, NotAReply };
    bool Skipping() const { return stale_ > 0; }
    bool InStaleText() const { return inStaleText_; }
    Skipped Skip(std::string_view line, std::size_t articleLimit);

    // The connection ended. When planned replies were due and nobody was
    // waiting, the next GetArticle fails with why.
    void ConnectionEnded(bool idle, const std::string& why);
    std::string TakeLoss() { return std::exchange(lostAhead_, {}); }
    bool Lost() const { return !lostAhead_.empty(); }
    void ForgetLoss() { lostAhead_.clear(); }
    // The connection is closed: nothing is due any more.
    void Reset();

private:
    // Those before `asked` have been asked for by the caller, those before
    // `sent` have their ARTICLE command on the wire.
    struct ArticlePlan {
        std::vector<std::int32_t> numbers; // listed; else the range below
        std::int64_t first = 0;
        std::size_t count = 0;
        std::size_t asked = 0;
        std::size_t sent = 0;
        std::size_t Size() const { return numbers.empty() ? count : numbers.size(); }
        std::int32_t At(std::size_t i) const {
            return numbers.empty() ? static_cast<std::int32_t>(first + static_cast<std::int64_t>(i))
                                   : numbers[i];
        }
        std::size_t InFlight() const { return sent - asked; }
    } plan_;
    std::string Batch(bool atLeastOne, std::size_t buffered);

    std::size_t commands_ = ReadAheadCommands;
    std::size_t bytes_ = ReadAheadBytes;
    // Grows to commands_ as the plan goes well, so a short group costs no
    // more commands than it has articles.
    std::size_t window_ = 0;
    std::size_t cap_ = ReadAheadCommands;
    bool heldBack_ = false;
    std::size_t stale_ = 0;
    bool inStaleText_ = false;
    std::size_t staleBytes_ = 0;
    std::string lostAhead_;
};

} // namespace nntp
