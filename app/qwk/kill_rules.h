// Kill rules: which articles a run never fetches, judged on the headers the
// server's overview gives (or, where it gives none, on the fetched
// article's). The rules live in KILL.TXT in the start directory, a rule a
// line; the manual describes the format.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qwk {

// What a rule can look at in one article.
struct ArticleFacts {
    std::int32_t Number = 0;
    std::string Subject;
    std::string From;
    std::string MessageId;
    std::string References;
    // The groups it went to (from Xref, else Newsgroups); 0: not known.
    int Crossposts = 0;
    std::int64_t Lines = -1; // -1: not known
    std::int64_t Bytes = -1;
};

enum class KillField { From, Subject, MessageId, References, Thread, Crossposts, Lines, Bytes };
enum class KillTest { Contains, Is, MoreThan, LessThan };

struct KillRule {
    std::string Groups; // a pattern: * any text, ? any one character
    KillField Field = KillField::From;
    KillTest Test = KillTest::Contains;
    std::string Text;       // for the text fields, in ASCII lower case
    std::int64_t Value = 0; // for the number fields
};

class KillRules {
public:
    // Reads rules text; a line that is not a rule is left out and named in
    // problems ("KILL.TXT line 3: ...").
    static KillRules Parse(std::string_view text, std::vector<std::string>& problems);
    // KILL.TXT in startDirectory; none there: no rules.
    static KillRules Load(const std::string& startDirectory, std::vector<std::string>& problems);
    static std::string PathIn(const std::string& startDirectory);

    // The rules that apply to the group.
    std::vector<KillRule> ForGroup(const std::string& groupName) const;
    bool Empty() const { return rules_.empty(); }

private:
    std::vector<KillRule> rules_;
};

// Whether any of the rules matches the article.
bool Kills(const std::vector<KillRule>& rules, const ArticleFacts& article);

// The overview lines (OVER/XOVER: number, Subject, From, Date, Message-ID,
// References, bytes, lines, then fields such as "Xref: ..." by name), those
// outside first..last and those that do not read left out, in ascending
// order of number.
std::vector<ArticleFacts> ParseOverview(std::string_view overview, std::int64_t first,
                                        std::int64_t last);

// The groups an Xref value names ("host group:number ..."), or a Newsgroups
// value ("a,b,c"); 0 for an empty value.
int CrosspostsInXref(std::string_view xref);
int CrosspostsInNewsgroups(std::string_view newsgroups);

} // namespace qwk
