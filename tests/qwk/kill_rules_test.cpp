/*
 * Checks that kill rules parsed from KILL.TXT text decide, group by group, whether one article
 * read from the overview is dropped, and that lines which are not rules are reported and skipped.
 * Sample parses a single overview line into ArticleFacts. Each case parses one rule, narrows the
 * rules to a group with ForGroup, and asks Kills about that article. Parse never throws on a bad
 * line: it appends a message to the problems vector and leaves that line out.
 */
#include "qwk/kill_rules.h"

#include <gtest/gtest.h>

namespace {

using qwk::ArticleFacts;

// One overview line of INN's form, read back, is the article every rule
// below is judged on.
ArticleFacts Sample() {
    // Lines is 55 and bytes 4321, and the Xref field names four groups, which is what Crossposts
    // counts: "> 3" and "= 4" kill, while "> 4" does not.
    const auto parsed = qwk::ParseOverview(
        "7\tBuy Now\tSpammer <Spam@Junk.invalid>\tdate\t<m7@x>\t<root@x> <mid@x>\t4321\t"
        "55\tXref: news.example g.a:7 g.b:3 g.c:9 g.d:1\r\n",
        1, 10);
    // If parsing fails, the empty ArticleFacts lets the cases run on, each reporting its own
    // mismatch.
    EXPECT_EQ(parsed.size(), 1u);
    return parsed.empty() ? ArticleFacts{} : parsed.front();
}

// From contains and Subject contains ignore case. From is compares the whole field, so the bare
// address does not match. Thread matches <root@x>, the first References id, but not another id. A
// group pattern decides whether the rule applies: comp.* leaves g.a alone and g.? covers it.
TEST(KillRules, EachFieldAndTestOnTheOverview) {
    const struct {
        const char* rule;
        const char* group;
        bool kills;
    } cases[] = {
        {"* From contains spam@junk.INVALID", "g.a", true},
        {"* From is spam@junk.invalid", "g.a", false},
        {"* from IS spammer <spam@junk.invalid>", "g.a", true},
        {"* Subject contains buy now", "g.a", true},
        {"* Message-ID is <M7@x>", "g.a", true},
        {"* References contains <mid@x>", "g.a", true},
        {"* Thread is <root@x>", "g.a", true},
        {"* Thread is <other@x>", "g.a", false},
        {"* Crossposts > 3", "g.a", true},
        {"* Crossposts > 4", "g.a", false},
        {"* Crossposts = 4", "g.a", true},
        {"* Lines > 54", "g.a", true},
        {"* Lines < 55", "g.a", false},
        {"* Bytes > 5000", "g.a", false},
        {"* Bytes < 5000", "g.a", true},
        {"comp.* From contains spam", "g.a", false},
        {"comp.* From contains spam", "comp.lang.c", true},
        {"g.? From contains spam", "g.a", true},
    };
    const ArticleFacts article = Sample();
    for (const auto& c : cases) {
        std::vector<std::string> problems;
        const auto rules = qwk::KillRules::Parse(c.rule, problems);
        EXPECT_TRUE(problems.empty()) << c.rule;
        EXPECT_EQ(qwk::Kills(rules.ForGroup(c.group), article), c.kills)
            << c.rule << " in " << c.group;
    }
}

TEST(KillRules, ALineThatIsNotARuleIsNamedAndLeftOut) {
    std::vector<std::string> problems;
    const auto rules = qwk::KillRules::Parse("# a comment\r\n\r\n"
                                             "* Sender contains x\r\n"
                                             "* Lines contains 5\r\n"
                                             "* Lines > many\r\n"
                                             "* Subject matches x\r\n"
                                             "* From contains\r\n"
                                             "* From contains kept\r\n",
                                             problems);
    // The five bad lines are numbers 3 to 7 of the text, so the comment and blank lines are
    // counted too. Only the last line survives, and it applies to any group.
    ASSERT_EQ(problems.size(), 5u);
    EXPECT_EQ(problems[0].rfind("KILL.TXT line 3: 'sender' is not a field", 0), 0u) << problems[0];
    EXPECT_EQ(problems[4].rfind("KILL.TXT line 7:", 0), 0u) << problems[4];
    EXPECT_EQ(rules.ForGroup("any").size(), 1u);
}

} // namespace
