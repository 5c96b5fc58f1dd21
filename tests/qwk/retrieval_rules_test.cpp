/*
 * Tests the pure helpers behind a retrieval run. FirstArticleToFetch picks the first article
 * number from a group's low and high numbers and its stored read pointer. IsOwnArticle compares an
 * article's organization with the configured one. SplitIntoMessages cuts article text into QWK
 * messages and reports each piece through a callback. Split collects each piece with its
 * moreFollows flag, so the tests can count messages and see which of them continue.
 */
#include "qwk/retrieval_rules.h"

#include "qwk_format/qwk_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

// A positive pointer resumes after itself (102 gives 103). Zero starts at the low number. A
// negative pointer asks for the newest N: -3 gives 105 - 3 + 1 = 103, and -10 is clamped to the
// low number, 100.
TEST(FirstArticleToFetch, FollowsLastReadOrTakesTheNewestN) {
    // Range 100..105 throughout.
    EXPECT_EQ(qwk::FirstArticleToFetch(100, 105, 102), 103);
    EXPECT_EQ(qwk::FirstArticleToFetch(100, 105, 0), 100);
    EXPECT_EQ(qwk::FirstArticleToFetch(100, 105, -3), 103);
    EXPECT_EQ(qwk::FirstArticleToFetch(100, 105, -10), 100);
    // Nothing new: the start lies past the last number.
    EXPECT_GT(qwk::FirstArticleToFetch(105, 105, 105), 105);
    EXPECT_GT(qwk::FirstArticleToFetch(100, 105, 500), 105);
}

// Adding one to INT32_MAX, or negating INT32_MIN, must not wrap. A pointer of -1 at the top of the
// range yields just the highest number.
TEST(FirstArticleToFetch, DoesNotOverflowAtTheEndsOfTheRange) {
    EXPECT_GT(qwk::FirstArticleToFetch(1, INT32_MAX, INT32_MAX), INT32_MAX);
    EXPECT_EQ(qwk::FirstArticleToFetch(1, 10, INT32_MIN), 1);
    EXPECT_EQ(qwk::FirstArticleToFetch(1, INT32_MAX, -1), INT32_MAX);
}

// Case folding alone is allowed: an extra trailing dot or a leading space breaks the match, and an
// empty article organization is never own.
TEST(IsOwnArticle, ComparesWholeTextsIgnoringAsciiCase) {
    EXPECT_TRUE(qwk::IsOwnArticle("ACME CORP", "Acme Corp"));
    EXPECT_FALSE(qwk::IsOwnArticle("Acme Corp.", "Acme Corp"));
    EXPECT_FALSE(qwk::IsOwnArticle(" Acme Corp", "Acme Corp"));
    EXPECT_FALSE(qwk::IsOwnArticle("", "Acme Corp"));
    // Only a-z fold; other bytes must match exactly.
    EXPECT_FALSE(qwk::IsOwnArticle("\xC9T\xC9", "\xE9t\xE9"));
}

// An empty configured organization means no article is own, even one whose organization is also
// empty.
TEST(IsOwnArticle, NothingIsOwnWithoutAConfiguredOrganization) {
    EXPECT_FALSE(qwk::IsOwnArticle("", ""));
    EXPECT_FALSE(qwk::IsOwnArticle("Some University", ""));
}

struct Message {
    std::string lines;
    bool moreFollows;
};

// Each view is copied into an owned string, so the collected messages stay valid after the call.
std::vector<Message> Split(const std::string& text, std::int32_t linesPerMessage) {
    std::vector<Message> messages;
    std::string scratch;
    qwk::SplitIntoMessages(text, linesPerMessage, scratch,
                           [&](std::string_view lines, bool moreFollows) {
                               messages.push_back({std::string(lines), moreFollows});
                           });
    return messages;
}

std::string Article(int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    return text;
}

// Lines in message text end with the single byte qwk::LineEnd instead of CRLF, so counting that
// byte counts lines.
int LineCount(const std::string& lines) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), qwk::LineEnd));
}

// 90 lines fit in one message. 91 lines give 90 plus one, with only the first marked as continued.
// 180 lines give exactly two full messages, not a third empty one.
TEST(SplitIntoMessages, CutsAtTheLineLimitAndMarksAllButTheLast) {
    auto messages = Split(Article(90), 90);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_FALSE(messages[0].moreFollows);

    messages = Split(Article(91), 90);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(LineCount(messages[0].lines), 90);
    EXPECT_TRUE(messages[0].moreFollows);
    EXPECT_EQ(messages[1].lines, std::string("line 91") + qwk::LineEnd);
    EXPECT_FALSE(messages[1].moreFollows);

    messages = Split(Article(180), 90);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(LineCount(messages[0].lines), 90);
    EXPECT_EQ(LineCount(messages[1].lines), 90);
    EXPECT_TRUE(messages[0].moreFollows);
    EXPECT_FALSE(messages[1].moreFollows);
}

// A limit of zero or below turns off the line cut; the 1000 lines stay in one message.
TEST(SplitIntoMessages, NoPositiveLimitKeepsTheArticleWhole) {
    for (int limit : {0, -5}) {
        const auto messages = Split(Article(1000), limit);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(LineCount(messages[0].lines), 1000);
        EXPECT_FALSE(messages[0].moreFollows);
    }
}

// Spaces and a tab before CRLF are removed, while the inner double space is kept. The 8-bit byte
// and 0x01 pass through. The NUL disappears, joining "end" and "hidden".
TEST(SplitIntoMessages, StripsTrailingBlanksAndDropsNul) {
    const char raw[] = "keep  inner \t\r\n\r\n8bit \xE9\x01\r\nend\0hidden\r\n";
    const std::string text(raw, sizeof raw - 1);
    const auto messages = Split(text, 90);
    ASSERT_EQ(messages.size(), 1u);
    const char e3 = qwk::LineEnd;
    EXPECT_EQ(messages[0].lines,
              std::string("keep  inner") + e3 + e3 + "8bit \xE9" + e3 + "endhidden" + e3);
}

// A line or an article without end still gives messages a reader can show
// and a block count can describe; not a byte is dropped.
TEST(SplitIntoMessages, LongLinesWrapAndHugeMessagesSplit) {
    // A line three and a bit times the maximum wraps into four lines; with "after" that makes
    // five, and every x is kept.
    const std::string longLine(3 * qwk::MaxMessageLine + 5, 'x');
    auto messages = Split(longLine + "\r\nafter\r\n", 90);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(LineCount(messages[0].lines), 5);
    EXPECT_EQ(std::count(messages[0].lines.begin(), messages[0].lines.end(), 'x'),
              static_cast<std::ptrdiff_t>(longLine.size()));

    // With no line limit, text about 2.5 times MaxMessageText is still split by size into three
    // messages. Each may exceed the limit by at most one line and its LineEnd.
    std::string huge;
    while (huge.size() < 5 * qwk::MaxMessageText / 2)
        huge += std::string(qwk::MaxMessageLine, 'y') + "\r\n";
    messages = Split(huge, 0);
    ASSERT_EQ(messages.size(), 3u);
    for (const auto& message : messages)
        EXPECT_LE(message.lines.size(), qwk::MaxMessageText + qwk::MaxMessageLine + 1);
    EXPECT_TRUE(messages[0].moreFollows);
    EXPECT_FALSE(messages[2].moreFollows);
}

TEST(SplitIntoMessages, EmptyArticleGivesOneEmptyMessage) {
    const auto messages = Split("", 90);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].lines, "");
    EXPECT_FALSE(messages[0].moreFollows);
    // A leading NUL is dropped, and text without a final CRLF still ends with LineEnd.
    const auto afterNul = Split(std::string("\0abc", 4), 90);
    ASSERT_EQ(afterNul.size(), 1u);
    EXPECT_EQ(afterNul[0].lines, "abc" + std::string(1, qwk::LineEnd));
}

} // namespace
