#include "qwk/group_plan.h"

#include "qwk/retrieval_rules.h"

#include <algorithm>

namespace qwk {
namespace {

// Gaps in a group's range beyond which listing its numbers costs less than
// asking for each one.
constexpr std::int64_t GapsWorthListing = 16;

// Keeps the newest `cap` of the listed numbers.
void CapListed(GroupPlan& plan, std::int32_t cap) {
    if (cap <= 0 || plan.Numbers.size() <= static_cast<std::size_t>(cap))
        return;
    const std::size_t older = plan.Numbers.size() - static_cast<std::size_t>(cap);
    plan.SkippedByCap = static_cast<std::int64_t>(older);
    plan.Numbers.erase(plan.Numbers.begin(),
                       plan.Numbers.begin() + static_cast<std::ptrdiff_t>(older));
}

std::string HeaderText(const ReceivedArticle& article, const char* name) {
    const TDocHeader* header = article.Headers.Find(name);
    return header ? header->Value : std::string();
}

} // namespace

std::int64_t CappedFirst(std::int64_t first, std::int64_t last, std::int32_t cap) {
    if (cap <= 0 || last - first + 1 <= cap)
        return first;
    return last - cap + 1;
}

GroupPlan PlanGroup(NewsConnection& connection, const std::string& groupName,
                    const TransferOutcome& selected, std::int32_t lastRead, std::int32_t cap,
                    const KillRules* rules) {
    GroupPlan plan;
    const std::int32_t last = selected.LastMessage;
    const std::int64_t first = FirstArticleToFetch(selected.FirstMessage, last, lastRead);
    plan.Last = last;
    plan.First = first;
    plan.FinalLastRead = lastRead;
    if (first > last)
        return plan;
    plan.FinalLastRead = last;
    // The server's count is an estimate; what it says is older than the
    // newest N is what a first fetch leaves behind.
    if (lastRead < 0)
        plan.SkippedByFirstFetch = std::max<std::int64_t>(
            0, static_cast<std::int64_t>(selected.MessageCount) - (last - first + 1));

    const std::vector<KillRule> groupRules =
        rules ? rules->ForGroup(groupName) : std::vector<KillRule>();
    if (!groupRules.empty()) {
        // One command for the whole range; what is killed is never asked for.
        std::string overview;
        const TransferOutcome got = connection.GetOverview(first, last, overview);
        if (got) {
            plan.Listed = true;
            for (const ArticleFacts& article : ParseOverview(overview, first, last)) {
                if (Kills(groupRules, article))
                    ++plan.Killed;
                else
                    plan.Numbers.push_back(article.Number);
            }
            CapListed(plan, cap);
            return plan;
        }
        if (connection.Disconnected()) {
            plan.Failure = got;
            return plan;
        }
        // No overview here: the articles are judged once they are fetched.
        plan.JudgeAfterFetch = groupRules;
    }

    // A range far wider than the articles in it (expired ones, or a server
    // that claims numbers it never had) is walked by the numbers that exist,
    // not by a request for every gap.
    if (last - first + 1 > static_cast<std::int64_t>(selected.MessageCount) + GapsWorthListing) {
        const TransferOutcome listed =
            connection.ListArticleNumbers(groupName, first, last, plan.Numbers);
        if (listed) {
            plan.Listed = true;
            CapListed(plan, cap);
            return plan;
        }
        if (connection.Disconnected()) {
            plan.Failure = listed;
            return plan;
        }
        // The server does not list numbers: each one is asked for.
        plan.Numbers.clear();
    }
    plan.First = CappedFirst(first, last, cap);
    plan.SkippedByCap = plan.First - first;
    return plan;
}

ArticleFacts FactsOf(std::int32_t number, const ReceivedArticle& article) {
    ArticleFacts facts;
    facts.Number = number;
    facts.Subject = HeaderText(article, "Subject");
    facts.From = HeaderText(article, "From");
    facts.MessageId = HeaderText(article, "Message-ID");
    facts.References = HeaderText(article, "References");
    facts.Crossposts = CrosspostsInXref(HeaderText(article, "Xref"));
    if (facts.Crossposts == 0)
        facts.Crossposts = CrosspostsInNewsgroups(HeaderText(article, "Newsgroups"));
    facts.Bytes = static_cast<std::int64_t>(article.Text.size());
    facts.Lines =
        static_cast<std::int64_t>(std::count(article.Text.begin(), article.Text.end(), '\n'));
    return facts;
}

} // namespace qwk
