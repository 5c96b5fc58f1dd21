// Which of a group's new articles a run asks for: the first fetch of a newly
// queued group, the per-run cap and the kill rules decide it before the
// first ARTICLE goes out.
#pragma once

#include "nntp/news_connection.h"
#include "qwk/kill_rules.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qwk {

struct GroupPlan {
    // Listed: the numbers to fetch, ascending; otherwise every number of
    // First..Last (nothing when First > Last).
    bool Listed = false;
    std::vector<std::int32_t> Numbers;
    std::int64_t First = 1;
    std::int32_t Last = 0;
    // Where LastRead goes once the plan is done: the last of the range,
    // skipped and killed articles included.
    std::int32_t FinalLastRead = 0;
    // Older articles left on the server by a first fetch (-N) and by the
    // cap, and those a rule kept out.
    std::int64_t SkippedByFirstFetch = 0;
    std::int64_t SkippedByCap = 0;
    int Killed = 0;
    // The rules to judge fetched articles by, when the server gave no
    // overview to judge them before.
    std::vector<KillRule> JudgeAfterFetch;
    // The server failed or went away while the plan was made.
    std::optional<TransferOutcome> Failure;
};

// The LastRead a newly queued group that was never fetched starts from:
// -firstFetch (its newest firstFetch articles), or 0 (all) when the setting
// is 0.
constexpr std::int32_t FirstFetchLastRead(std::int32_t firstFetch) {
    return firstFetch > 0 ? -firstFetch : 0;
}

// The first number a cap of `cap` articles (0: none) lets through of
// first..last, counting numbers.
std::int64_t CappedFirst(std::int64_t first, std::int64_t last, std::int32_t cap);

// Plans the group just selected (`selected` is the GROUP reply) for a
// LastRead of lastRead. Asks the server for the overview when rules apply
// to the group, or for the article numbers when the range is far wider than
// the articles in it.
GroupPlan PlanGroup(NewsConnection& connection, const std::string& groupName,
                    const TransferOutcome& selected, std::int32_t lastRead, std::int32_t cap,
                    const KillRules* rules);

// An article's facts from its headers and text, for the rules judged after
// the fetch.
ArticleFacts FactsOf(std::int32_t number, const ReceivedArticle& article);

} // namespace qwk
