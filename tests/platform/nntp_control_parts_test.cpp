// The control's read-ahead window, its link measure and document reception
// on their own: the commands each step sends, what each line of a reply
// comes to, what a link's measure makes of it.
#include "nntp_control/document_reception.h"
#include "nntp_control/link_gauge.h"
#include "nntp_control/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using nntp::DocumentReception;
using nntp::LinkGauge;
using nntp::ReadAhead;

// A link as the gauge sees it over two seconds, a millisecond at a time:
// the window it asks for kept full, articles of 640 bytes arriving at what
// the window allows in a round trip or the link's rate, whichever is less.
TEST(LinkGauge, OnlyAFullDistantLinkUnderTheNarrowRateIsNarrow) {
    struct Case {
        const char* name;
        std::chrono::microseconds roundTrip;
        double linkBytesPerSecond; // 0: as fast as the window allows
        LinkGauge::Verdict verdict;
        std::size_t windowAtMost;
    };
    using namespace std::chrono_literals;
    const Case cases[] = {
        {"loopback, however slow", 100us, 100'000, LinkGauge::Verdict::Wide, 1024},
        {"distant and narrow", 50ms, 250'000, LinkGauge::Verdict::Narrow, 40},
        {"distant and wide", 50ms, 0, LinkGauge::Verdict::Wide, 1024},
        {"distant, just over the narrow rate", 50ms, 700'000, LinkGauge::Verdict::Wide, 1024},
    };
    constexpr double ArticleBytes = 640;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkGauge gauge;
        auto now = LinkGauge::Clock::now();
        gauge.CommandSent(now);
        now += c.roundTrip;
        gauge.Received(100, 0, false, now);
        double received = 0;
        double ended = 0;
        for (int ms = 0; ms < 2000; ++ms) {
            now += 1ms;
            const std::size_t window = gauge.Window(16, 1024);
            double rate = static_cast<double>(window) * ArticleBytes /
                          std::chrono::duration<double>(c.roundTrip).count();
            if (c.linkBytesPerSecond > 0)
                rate = std::min(rate, c.linkBytesPerSecond);
            const double bytes = rate / 1000;
            received += bytes;
            gauge.Received(static_cast<std::size_t>(bytes), window, false, now);
            for (; ended + ArticleBytes <= received; ended += ArticleBytes)
                gauge.ArticleEnded();
        }
        EXPECT_EQ(gauge.Link(), c.verdict);
        EXPECT_LE(gauge.Window(16, 1024), c.windowAtMost);
        EXPECT_GE(gauge.Window(16, 1024), 16u);
    }
}

TEST(DocumentReception, EachLineAnswersMoreEndOrTooLarge) {
    struct Case {
        const char* name;
        bool article;
        std::size_t limit;
        std::vector<std::string> lines;
        std::string answers; // one letter a line: m, e, t, x (endless)
        std::string events;  // b h d e r(error)
        std::string data;
        std::size_t headers;
    };
    const std::vector<Case> cases = {
        {"an article: folded header, stuffed text",
         true,
         1000,
         {"Subject: a", " b", "", "..dot", "text", "."},
         "mmmmme",
         "bhde",
         ".dot\r\ntext\r\n",
         1},
        {"a list up to its dot", false, 1000, {"one", "..", "."}, "mme", "bde", "one\r\n.\r\n", 0},
        {"an article without text", true, 1000, {"A: 1", "."}, "me", "bhe", "", 1},
        {"exactly at the limit", false, 10, {"abc", "def", "."}, "mme", "bde", "abc\r\ndef\r\n", 0},
        {"over the limit, ended in time",
         true,
         10,
         {"A: 1", "", "longer", "."},
         "mmmt",
         "bh",
         "",
         0},
        {"on beyond twice the limit",
         false,
         10,
         {"abcdefgh", "abcdefgh", "abcdefgh"},
         "mmx",
         "b",
         "",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentReception reception;
        reception.SetLimits(c.limit, c.limit);
        std::string events;
        std::string data;
        reception.OnEvent = [&](TDocument& document) {
            events += "?bhdre"[document.State];
            if (document.State == docData)
                data += document.Chunk;
        };
        reception.Begin(c.article);
        std::string answers;
        for (const std::string& line : c.lines) {
            answers += "metx"[static_cast<int>(reception.Take(line))];
        }
        reception.Deliver();
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(data, c.data);
        EXPECT_EQ(reception.Document().Headers().Count(), c.headers);
        EXPECT_EQ(reception.Receiving(), c.events.back() != 'e');
    }
}

TEST(ReadAhead, SendsAheadInGrowingBatchesAndSkipsWhatIsNoLongerWanted) {
    // Steps: "plan a-b", "take n" (answer: the commands sent ahead, or
    // "no" when n is not the plan's next), "drop", "challenge", "skip
    // <line>" (answer: line, endless or not a reply) and "due <bytes held>"
    // (answer: none, due, or held when reading is to stop).
    struct Step {
        std::string action;
        std::string answer;
    };
    const std::vector<Step> steps = {
        {"plan 1-20", ""},
        {"take 2", "no"},
        {"take 1", "1 2 3 4"},
        {"take 2", "5 6 7 8 9"},
        {"take 3", ""},
        {"due 100", "held"},
        {"due 99", "due"},
        {"drop", ""},
        {"take 4", "no"},
        {"skip 220 4", "line"},
        {"skip text", "line"},
        {"skip .", "line"},
        {"skip 423 none", "line"},
        {"skip 423 none", "line"},
        {"skip 423 none", "line"},
        {"skip 423 none", "line"},
        {"due 100", "due"},
        {"skip 423 none", "line"},
        {"due 100", "none"},
        {"plan 30-31", ""},
        {"take 30", "30 31"},
        {"challenge", ""},
        {"take 31", "31"},
        {"skip garbage", "not a reply"},
        {"skip 480 who", "line"},
        {"due 0", "none"},
        {"take 32", "no"},
        {"drop", ""},
        {"skip 220 31", "line"},
        {"skip 0123456789", "endless"},
    };
    ReadAhead ahead;
    ahead.SetLimits(8, 100);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action);
        const std::string verb = step.action.substr(0, step.action.find(' '));
        const std::string argument =
            step.action.find(' ') == std::string::npos ? "" : step.action.substr(verb.size() + 1);
        std::string answer;
        if (verb == "plan") {
            ahead.Plan(std::stoll(argument), std::stoll(argument.substr(argument.find('-') + 1)));
        } else if (verb == "take") {
            const auto batch = ahead.Take(std::stoi(argument), 0);
            if (!batch) {
                answer = "no";
            } else {
                for (std::size_t at = 0; (at = batch->find("ARTICLE ", at)) != std::string::npos;) {
                    at += 8;
                    if (!answer.empty())
                        answer += ' ';
                    answer += batch->substr(at, batch->find('\r', at) - at);
                }
            }
        } else if (verb == "drop") {
            ahead.Drop();
        } else if (verb == "challenge") {
            ahead.Challenged();
        } else if (verb == "skip") {
            switch (ahead.Skip(argument, 5)) {
            case ReadAhead::Skipped::Line:
                answer = "line";
                break;
            case ReadAhead::Skipped::Endless:
                answer = "endless";
                break;
            case ReadAhead::Skipped::NotAReply:
                answer = "not a reply";
                break;
            }
        } else if (verb == "due") {
            if (!ahead.RepliesDue())
                answer = "none";
            else
                answer = ahead.HoldBack(true, std::stoul(argument)) ? "held" : "due";
            ahead.Release();
        }
        EXPECT_EQ(answer, step.answer);
    }
}

} // namespace
