/*
 * Reads kill rules from KILL.TXT and judges articles by them. Load reads the file and Parse turns
 * each line that is neither blank nor begun by '#' into a rule of group pattern, field, test and
 * value, noting a problem for each line it cannot read. ForGroup picks the rules whose pattern
 * fits a group's name, and Kills tells whether any of them matches an article's facts. Those facts
 * come from overview lines (ParseOverview) or from a fetched article, with crossposts counted from
 * Xref or, failing that, from Newsgroups.
 */
#include "qwk/kill_rules.h"

#include "ascii.h"
#include "core/regular_file.h"
#include "text_lines.h"
#include "vxutil.h"

#include <algorithm>
#include <charconv>
#include <fnmatch.h>
#include <optional>
#include <utility>

namespace qwk {
namespace {

// `numeric` decides both which tests a rule on the field may use and whether its value must parse
// as a whole number.
struct FieldName {
    std::string_view name;
    KillField field;
    bool numeric;
};
constexpr FieldName FieldNames[] = {
    {"from", KillField::From, false},
    {"subject", KillField::Subject, false},
    {"message-id", KillField::MessageId, false},
    {"references", KillField::References, false},
    {"thread", KillField::Thread, false},
    {"crossposts", KillField::Crossposts, true},
    {"lines", KillField::Lines, true},
    {"bytes", KillField::Bytes, true},
};

// The whole text must be the number: "12x" and "12 " both fail, and so does a leading '+', which
// from_chars does not take.
std::optional<std::int64_t> WholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The next blank-separated word of text, taken off its front.
std::string_view NextWord(std::string_view& text) {
    // Trimming first skips any run of blanks before the word. At the end of the text the word is
    // empty, which is what the loops in CrosspostsInXref stop on.
    text = ascii::Trimmed(text);
    const std::size_t end = std::min(text.find_first_of(" \t"), text.size());
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

// Only the article's text is lowered here; the needle arrives lowered because ParseRule stores
// rule texts in lower case.
bool ContainsIgnoringCase(std::string_view text, const std::string& lowerNeedle) {
    return ascii::Lower(std::string(text)).find(lowerNeedle) != std::string::npos;
}

bool TextMatches(const KillRule& rule, std::string_view text) {
    // "is" compares the whole trimmed field, while "contains" matches anywhere, so a subject rule
    // of "is sale" passes over "Big sale".
    if (rule.Test == KillTest::Is)
        return ascii::EqualIgnoringCase(ascii::Trimmed(text), rule.Text);
    return ContainsIgnoringCase(text, rule.Text);
}

bool NumberMatches(const KillRule& rule, std::int64_t value) {
    // -1 stands for a count not known, as when an overview field was missing or blank.
    if (value < 0)
        return false; // not known: no rule on it can match
    switch (rule.Test) {
    case KillTest::MoreThan:
        return value > rule.Value;
    case KillTest::LessThan:
        return value < rule.Value;
    // Reached by the "=" test, which ParseRule stores as KillTest::Is.
    default:
        return value == rule.Value;
    }
}

bool Matches(const KillRule& rule, const ArticleFacts& article) {
    switch (rule.Field) {
    case KillField::From:
        return TextMatches(rule, article.From);
    case KillField::Subject:
        return TextMatches(rule, article.Subject);
    case KillField::MessageId:
        return TextMatches(rule, article.MessageId);
    case KillField::References:
        return TextMatches(rule, article.References);
    case KillField::Thread:
        // The article that began it and every one that answers it, however
        // deep: References carries the whole chain.
        return ascii::EqualIgnoringCase(ascii::Trimmed(article.MessageId), rule.Text) ||
               ContainsIgnoringCase(article.References, rule.Text);
    case KillField::Crossposts:
        // A count of 0 means neither Xref nor Newsgroups named a group, so the article is taken as
        // not known rather than as posted to none.
        return NumberMatches(rule, article.Crossposts > 0 ? article.Crossposts : -1);
    case KillField::Lines:
        return NumberMatches(rule, article.Lines);
    case KillField::Bytes:
        return NumberMatches(rule, article.Bytes);
    }
    // Reached only by a field value outside the enum's listed ones.
    return false;
}

// A line reads "groups field test value", and the value is the rest of the line, blanks included.
// For example, "comp.* subject contains buy now" gives Groups "comp.*", Field Subject, Test
// Contains and Text "buy now".
std::optional<KillRule> ParseRule(std::string_view line, std::string& problem) {
    KillRule rule;
    rule.Groups = std::string(NextWord(line));
    const std::string fieldName = ascii::Lower(std::string(NextWord(line)));
    const std::string testName = ascii::Lower(std::string(NextWord(line)));
    const std::string_view value = ascii::Trimmed(line);
    // The field name was lowered, so "Subject" and "SUBJECT" both find the table's entry.
    const auto field = std::find_if(std::begin(FieldNames), std::end(FieldNames),
                                    [&](const FieldName& f) { return f.name == fieldName; });
    if (field == std::end(FieldNames)) {
        problem = "'" + fieldName +
                  "' is not a field (From, Subject, Message-ID, References, Thread, "
                  "Crossposts, Lines, Bytes)";
        return std::nullopt;
    }
    rule.Field = field->field;
    // The value is checked before the test, so a line with only three words reports a missing
    // value even when its test is wrong too.
    if (value.empty()) {
        problem = "the rule has no value";
        return std::nullopt;
    }
    if (field->numeric) {
        if (testName == ">")
            rule.Test = KillTest::MoreThan;
        else if (testName == "<")
            rule.Test = KillTest::LessThan;
        else if (testName == "=")
            rule.Test = KillTest::Is;
        else {
            problem = "'" + testName + "' is not a test of a number (>, < or =)";
            return std::nullopt;
        }
        const auto number = WholeNumber(value);
        if (!number) {
            problem.assign(1, '\'');
            problem += value;
            problem += "' is not a whole number";
            return std::nullopt;
        }
        rule.Value = *number;
        return rule;
    }
    if (testName == "contains")
        rule.Test = KillTest::Contains;
    else if (testName == "is")
        rule.Test = KillTest::Is;
    else {
        problem = "'" + testName + "' is not a test of a text (contains or is)";
        return std::nullopt;
    }
    // The value is lowered once here, so each match has only the article's side to lower.
    rule.Text = ascii::Lower(std::string(value));
    return rule;
}

} // namespace

KillRules KillRules::Parse(std::string_view text, std::vector<std::string>& problems) {
    KillRules rules;
    // Every line counts, blank and '#' lines included, so a problem names the line as it stands in
    // the file.
    int lineNumber = 0;
    for (const TextLine& line : TextLines(text)) {
        ++lineNumber;
        const std::string_view content = ascii::Trimmed(line.text);
        if (content.empty() || content.front() == '#')
            continue;
        std::string problem;
        if (auto rule = ParseRule(content, problem))
            rules.rules_.push_back(std::move(*rule));
        else
            problems.push_back("KILL.TXT line " + std::to_string(lineNumber) + ": " + problem +
                               "; the line is left out.");
    }
    return rules;
}

std::string KillRules::PathIn(const std::string& startDirectory) {
    return VxSlashIt(startDirectory) + "KILL.TXT";
}

KillRules KillRules::Load(const std::string& startDirectory, std::vector<std::string>& problems) {
    const RegularFileRead read = ReadRegularFile(PathIn(startDirectory));
    // A missing file means no rules and no problem, while any other failure to read reports one
    // problem.
    if (read.outcome == RegularFileRead::Missing)
        return {};
    if (read.outcome != RegularFileRead::Read) {
        problems.push_back(read.error + "; no article is kept out by a rule.");
        return {};
    }
    return Parse(read.contents, problems);
}

// Rules are matched in the file's order with case-folded shell wildcards, so "comp.*" fits
// "Comp.Lang.C". The rules are copied out for the group.
std::vector<KillRule> KillRules::ForGroup(const std::string& groupName) const {
    std::vector<KillRule> chosen;
    for (const KillRule& rule : rules_)
        if (::fnmatch(rule.Groups.c_str(), groupName.c_str(), FNM_CASEFOLD) == 0)
            chosen.push_back(rule);
    return chosen;
}

bool Kills(const std::vector<KillRule>& rules, const ArticleFacts& article) {
    return std::any_of(rules.begin(), rules.end(),
                       [&](const KillRule& rule) { return Matches(rule, article); });
}

// The first word is the server's name, and each later word with a colon is one group. For example,
// "host a.b:12 c.d:40" gives 2, and an empty or one-word Xref gives 0.
int CrosspostsInXref(std::string_view xref) {
    int groups = 0;
    std::string_view rest = xref;
    NextWord(rest); // the server's name
    for (std::string_view word = NextWord(rest); !word.empty(); word = NextWord(rest))
        groups += word.find(':') != std::string_view::npos ? 1 : 0;
    return groups;
}

// Empty names between commas do not count. For example, "a,,b" gives 2 and an empty text gives 0;
// the `<=` lets the last name, which ends with no comma, be counted.
int CrosspostsInNewsgroups(std::string_view newsgroups) {
    int groups = 0;
    std::size_t start = 0;
    while (start <= newsgroups.size()) {
        const std::size_t comma = std::min(newsgroups.find(',', start), newsgroups.size());
        groups += ascii::Trimmed(newsgroups.substr(start, comma - start)).empty() ? 0 : 1;
        start = comma + 1;
    }
    return groups;
}

// Lines are split on tabs, and lines with fewer than the eight leading fields are dropped. The
// date field, index 3, is not read. Numbers outside first..last are dropped too.
std::vector<ArticleFacts> ParseOverview(std::string_view overview, std::int64_t first,
                                        std::int64_t last) {
    std::vector<ArticleFacts> articles;
    for (const TextLine& line : TextLines(overview)) {
        std::vector<std::string_view> fields;
        std::string_view rest = line.text;
        while (true) {
            const std::size_t tab = rest.find('\t');
            fields.push_back(rest.substr(0, tab));
            if (tab == std::string_view::npos)
                break;
            rest.remove_prefix(tab + 1);
        }
        if (fields.size() < 8)
            continue;
        const auto number = WholeNumber(ascii::Trimmed(fields[0]));
        if (!number || *number < first || *number > last)
            continue;
        ArticleFacts facts;
        facts.Number = static_cast<std::int32_t>(*number);
        facts.Subject = std::string(fields[1]);
        facts.From = std::string(fields[2]);
        facts.MessageId = std::string(fields[4]);
        facts.References = std::string(fields[5]);
        // A blank or unreadable size or line count becomes -1, which no numeric rule matches.
        facts.Bytes = WholeNumber(ascii::Trimmed(fields[6])).value_or(-1);
        facts.Lines = WholeNumber(ascii::Trimmed(fields[7])).value_or(-1);
        for (std::size_t i = 8; i < fields.size(); ++i)
            if (ascii::StartsWithIgnoringCase(fields[i], "Xref:"))
                facts.Crossposts = CrosspostsInXref(fields[i].substr(5));
        articles.push_back(std::move(facts));
    }
    // Sorting and removing equal numbers leave the facts ascending with one entry per number, as
    // PlanGroup's Numbers needs. Which of two lines with the same number stays is not fixed, since
    // the sort is not stable.
    std::sort(articles.begin(), articles.end(),
              [](const ArticleFacts& a, const ArticleFacts& b) { return a.Number < b.Number; });
    articles.erase(std::unique(articles.begin(), articles.end(),
                               [](const ArticleFacts& a, const ArticleFacts& b) {
                                   return a.Number == b.Number;
                               }),
                   articles.end());
    return articles;
}

} // namespace qwk
