// What links a reply to the article it answers: the thread store, the
// References line and the reader's lines for fields longer than 25.
#include "qwk_format/references.h"
#include "qwk_format/thread_store.h"
#include "reply/reply_kludges.h"

#include "ascii.h"

#include <gtest/gtest.h>

#include "support/temp_directory.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// A fixed date, so the dates in the expected file text can be checked exactly (2026-03-01, and
// 2026-02-27 for two days earlier), and so can the age pruning.
const QDate Today(2026, 3, 1);

// Turns a lookup result into its identifier, with an empty string for no entry, so the table rows
// can compare plain strings.
std::string MessageIdOf(const std::optional<ThreadEntry>& entry) {
    return entry ? entry->MessageId : "";
}

TEST(ThreadStore, KeepsEachEntryThroughTheFileWithoutLineBreaksOrTabs) {
    TempWorkDirectory dir(false);
    const std::string path = ThreadStore::PathIn(dir.Path());
    {
        ThreadStore store(path);
        // The leading space and the trailing CRLF around the identifier are dropped before
        // storing, as the first expected line shows.
        store.Remember(3, 42, " <first@example.org>\r\n", "", Today);
        store.Remember(3, 43, "<second@example.org>", "<first@example.org>\r\n\t<mid@x>  junk",
                       Today.addDays(-2));
        // The largest 16-bit conference and the largest int article number survive the file. The
        // glued pair "<a@x><b@x>" is written with one space between.
        store.Remember(65535, 2147483647, "<last@example.org>", "<a@x><b@x>", Today);
        store.Remember(3, 44, "<has space@example.org>", "", Today); // unusable: not kept
        // An identifier without angle brackets is not kept either, so of the five calls only three
        // lines reach the file.
        store.Remember(3, 45, "no-brackets@example.org", "", Today);
        // The inner scope ends the store before the file is read back.
        ASSERT_EQ(store.Save(Today).Error(), "");
    }
    const std::string text = TempWorkDirectory::Read(path);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // Each line holds conference, number, ISO date, identifier and references, separated by tabs
    // and ended by LF alone. An empty References field still leaves its tab before the LF.
    EXPECT_EQ(text, "3\t42\t2026-03-01\t<first@example.org>\t\n"
                    "3\t43\t2026-02-27\t<second@example.org>\t<first@example.org> <mid@x>\n"
                    "65535\t2147483647\t2026-03-01\t<last@example.org>\t<a@x> <b@x>\n");

    ThreadStore loaded(path);
    const Result<> read = loaded.Load(Today);
    EXPECT_EQ(loaded.Size(), 3u);
    EXPECT_EQ(loaded.SkippedLines(), 0u);
    EXPECT_TRUE(read.Error().empty());
    // The number is given as text, as the reader shows it. The entry keeps its own stored date,
    // two days back, not the date of the save.
    const std::optional<ThreadEntry> second = loaded.FindParent(3, "43");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->MessageId, "<second@example.org>");
    EXPECT_EQ(second->References, "<first@example.org> <mid@x>");
    EXPECT_EQ(second->Stored, Today.addDays(-2));
}

TEST(ThreadStore, FindsAParentOnlyByWhatTheReaderSawInTheNumberField) {
    TempWorkDirectory dir(false);
    ThreadStore store(ThreadStore::PathIn(dir.Path()));
    // Loading a file that does not exist yet succeeds and leaves the store empty.
    ASSERT_TRUE(store.Load(Today));
    store.Remember(1, 42, "<old42@x>", "", Today);
    // Remembering the same conference and number again replaces the entry, so 1/42 later finds
    // "<c1-42@x>".
    store.Remember(1, 42, "<c1-42@x>", "", Today); // the number now names another article
    // The same number in another conference is a separate entry.
    store.Remember(2, 42, "<c2-42@x>", "", Today);
    store.Remember(1, 1234567, "<c1-1234567@x>", "", Today);
    // An eight-digit number: the lookups find it by its full digits and also by its first seven,
    // "9876543".
    store.Remember(1, 98765432, "<c1-98765432@x>", "", Today);
    // Both showed as 7654321.
    store.Remember(1, 7654321, "<c1-7654321@x>", "", Today);
    // With 7654321 also stored, the seven digits "7654321" fit two articles, so that lookup finds
    // nothing while "76543210" in full still does.
    store.Remember(1, 76543210, "<c1-76543210@x>", "", Today);
    // One article twice is no doubt.
    store.Remember(1, 55555550, "<same@x>", "", Today);
    store.Remember(1, 55555551, "<same@x>", "", Today);

    // One row: the conference, the text as it stood in the reader's field, and the identifier
    // expected, empty for no match.
    struct Lookup {
        std::uint16_t Conference;
        const char* Reference;
        const char* Expected;
    };
    const std::vector<Lookup> lookups{
        {1, "42", "<c1-42@x>"},
        {2, "42", "<c2-42@x>"},
        {3, "42", ""},
        {1, "  42 ", "<c1-42@x>"},
        {1, "4", ""}, // a short number is never a cut one
        {1, "1234567", "<c1-1234567@x>"},
        {1, "9876543", "<c1-98765432@x>"},
        {1, "98765432", "<c1-98765432@x>"},
        {1, "7654321", ""},
        {1, "76543210", "<c1-76543210@x>"},
        {1, "5555555", "<same@x>"},
        {1, "98765", ""},
        {1, "0", ""},
        {1, "", ""},
        {1, "42a", ""},
    };
    for (const Lookup& lookup : lookups) {
        // A failing row names its conference and its quoted reference, so the cases that differ
        // only by spaces can be told apart.
        EXPECT_EQ(MessageIdOf(store.FindParent(lookup.Conference, lookup.Reference)),
                  lookup.Expected)
            << lookup.Conference << " '" << lookup.Reference << "'";
    }
}

TEST(ThreadStore, PrunesByAgeAndKeepsTheNewestUpToTheCap) {
    TempWorkDirectory dir(false);
    const std::string path = ThreadStore::PathIn(dir.Path());
    {
        ThreadStore store(path);
        // With Save at Today this entry is 91 days old and the next is 90. The size of 2
        // afterwards shows the 91-day entry dropped and the 90-day one kept.
        store.Remember(1, 1, "<91-days@x>", "", Today.addDays(-91));
        store.Remember(1, 2, "<90-days@x>", "", Today.addDays(-90));
        store.Remember(1, 3, "<ahead@x>", "", Today.addDays(30)); // counts as today
        ASSERT_TRUE(store.Save(Today));
        EXPECT_EQ(store.Size(), 2u);
    }
    ThreadStore aged(path);
    // Loading a day later ages the 90-day entry to 91 days, so Load leaves it out as well.
    ASSERT_TRUE(aged.Load(Today.addDays(1)));
    EXPECT_FALSE(aged.FindParent(1, "1"));
    EXPECT_FALSE(aged.FindParent(1, "2"));
    EXPECT_TRUE(aged.FindParent(1, "3"));
    // A week past the bound the file is rewritten without what it excludes.
    ASSERT_TRUE(aged.Save(Today.addDays(7)));
    // The date ahead of the save is written as the date of that save, 2026-03-08.
    EXPECT_EQ(TempWorkDirectory::Read(path), "1\t3\t2026-03-08\t<ahead@x>\t\n");

    // The second argument caps the number of entries. Save keeps the newest by stored date: the
    // three of today (11, 13, 14) stay, while yesterday's and the one from two days back go.
    ThreadStore capped(path, 3);
    capped.Remember(1, 10, "<a-yesterday@x>", "", Today.addDays(-1));
    capped.Remember(1, 11, "<b-today@x>", "", Today);
    capped.Remember(1, 12, "<c-two-days@x>", "", Today.addDays(-2));
    capped.Remember(1, 13, "<d-today@x>", "", Today);
    capped.Remember(1, 14, "<e-today@x>", "", Today);
    ASSERT_TRUE(capped.Save(Today));
    EXPECT_EQ(capped.Size(), 3u);
    for (const char* number : {"11", "13", "14"})
        EXPECT_TRUE(capped.FindParent(1, number)) << number;

    // Within a day, the file keeps which came first.
    ThreadStore smaller(path, 1);
    // Load applies the cap too. Of three equal-dated lines the one written last, 14, is the one
    // kept.
    ASSERT_TRUE(smaller.Load(Today));
    EXPECT_EQ(smaller.Size(), 1u);
    EXPECT_EQ(MessageIdOf(smaller.FindParent(1, "14")), "<e-today@x>");
}

TEST(ThreadStore, SkipsDamagedLinesAndNeverFailsALoad) {
    TempWorkDirectory dir(false);
    const std::string path = ThreadStore::PathIn(dir.Path());
    // Each line breaks one rule of what the writer produces. Each must count as exactly one
    // skipped line, and every one uses article 7 so none can slip in unseen.
    const std::vector<std::string> damaged{
        "1\t7\t2026-03-01\t<short@x>",            // a field missing
        "1\t7\t2026-03-01\t<more@x>\t\ts\textra", // a field too many
        "70000\t7\t2026-03-01\t<conf@x>\t",       // conference beyond 16 bits
        "-1\t7\t2026-03-01\t<neg@x>\t",
        "1\t0\t2026-03-01\t<zero@x>\t",   // no article number
        "1\t007\t2026-03-01\t<lead@x>\t", // not as the writer writes it
        "1\t2147483648\t2026-03-01\t<big@x>\t",
        "1\t7b\t2026-03-01\t<digits@x>\t",
        "1\t7\t2026-02-30\t<date@x>\t",
        "1\t7\t01-03-26\t<qwkdate@x>\t",
        "1\t7\t2026-03-01\tno-brackets@x\t",
        "1\t7\t2026-03-01\t<a b@x>\t",
        "1\t7\t2026-03-01\t<nul\0@x>\t"s,
        "garbage",
    };
    // The first line ends in CRLF and is followed by an empty line. Since SkippedLines must equal
    // the damaged count, neither the CR nor the empty line counts as damage.
    std::string file = "1\t5\t2026-03-01\t<good@x>\t<r@x>\r\n\n";
    for (const std::string& line : damaged)
        file += line + "\n";
    file += "1\t6\t2026-03-01\t<after@x>\t"; // the last line without its LF
    TempWorkDirectory::Write(path, file);

    ThreadStore store(path);
    ASSERT_TRUE(store.Load(Today));
    EXPECT_EQ(store.SkippedLines(), damaged.size());
    EXPECT_EQ(store.Size(), 2u);
    EXPECT_EQ(MessageIdOf(store.FindParent(1, "5")), "<good@x>");
    EXPECT_EQ(MessageIdOf(store.FindParent(1, "6")), "<after@x>");
    // Not one of the damaged lines for article 7 got in.
    EXPECT_FALSE(store.FindParent(1, "7"));

    // A directory in the file's place: an empty store, a reason, no throw.
    fs::remove(path);
    fs::create_directory(path);
    ThreadStore blocked(path);
    // This entry is remembered before the failing Load, yet the store is empty afterwards.
    blocked.Remember(1, 1, "<x@x>", "", Today);
    const Result<> blockedLoad = blocked.Load(Today);
    EXPECT_EQ(blocked.Size(), 0u);
    EXPECT_FALSE(blockedLoad.Error().empty());
    const Result<> blockedSave = blocked.Save(Today);
    EXPECT_FALSE(blockedSave);
    EXPECT_FALSE(blockedSave.Error().empty());
    // The directory stays as it was. The work directory still holds that one entry, so no
    // temporary file was left behind.
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(ThreadStore, AppendsWholeLinesAndRewritesOnlyByReplacing) {
    TempWorkDirectory dir(false);
    const std::string path = ThreadStore::PathIn(dir.Path());
    // A run killed while appending left its last line cut short.
    const std::string old = "1\t5\t2026-03-01\t<old@x>\t\n1\t6\t2026-03-01\t<cu";
    TempWorkDirectory::Write(path, old);
    {
        ThreadStore store(path);
        ASSERT_TRUE(store.Load(Today));
        store.Remember(1, 7, "<new@x>", "", Today);
        // Flush appends only the new entry. The file becomes the old bytes, then an LF that closes
        // the cut line, then the new line.
        ASSERT_EQ(store.Flush().Error(), "");
        EXPECT_EQ(TempWorkDirectory::Read(path), old + "\n1\t7\t2026-03-01\t<new@x>\t\n");
        EXPECT_EQ(MessageIdOf(store.FindParent(1, "5")), "<old@x>");
        EXPECT_EQ(MessageIdOf(store.FindParent(1, "7")), "<new@x>");
        // The cut line is counted once as skipped and left where it was.
        EXPECT_EQ(store.SkippedLines(), 1u);
    }
    // A second name for the old file sees what a reader that had it open sees.
    const std::string before = TempWorkDirectory::Read(path);
    fs::create_hard_link(path, dir.File("held-open"));
    ThreadStore capped(path, 1);
    // This store never calls Load, yet its Save writes entry 7 from the file, kept as the one
    // newest under a cap of 1.
    ASSERT_EQ(capped.Save(Today).Error(), "");
    // The linked name still holds the old bytes, so Save put a new file at the path rather than
    // writing into the old one.
    EXPECT_EQ(TempWorkDirectory::Read(dir.File("held-open")), before);
    EXPECT_EQ(TempWorkDirectory::Read(path), "1\t7\t2026-03-01\t<new@x>\t\n");
    // Only the path and the link remain: no temporary file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
}

std::string Ids(const std::string& prefix, int count) {
    std::string ids;
    for (int i = 0; i < count; ++i)
        ids += (i ? " <" : "<") + prefix + std::to_string(i) + "@news.example.org>";
    return ids;
}

TEST(ReplyReferences, AppendsTheParentAsIdentifiersSeparatedBySingleSpaces) {
    struct Case {
        const char* Name;
        std::string ParentReferences;
        std::string ParentMessageId;
        std::string Expected;
    };
    // A damaged chain keeps only its whole identifiers, so the comment, the junk and the unclosed
    // "<c@x" go. A parent that is already last is not added twice. An unbracketed parent id leaves
    // the chain as it is. In the last case each identifier is 602 octets, and "References: " plus
    // both with a space would be 1217 octets, over 998, so only the parent remains.
    const std::vector<Case> cases{
        {"FirstReply", "", "<p@x>", "<p@x>"},
        {"Chain", "<a@x> <b@x>", "<p@x>", "<a@x> <b@x> <p@x>"},
        {"FoldedAndDamaged", "<a@x>\r\n\t<b@x> (comment) junk <c@x", " <p@x>\r\n",
         "<a@x> <b@x> <p@x>"},
        {"Glued", "<a@x><b@x>", "<p@x>", "<a@x> <b@x> <p@x>"},
        {"ParentAlreadyLast", "<a@x> <p@x>", "<p@x>", "<a@x> <p@x>"},
        {"NoUsableParentId", "<a@x>", "p@x", "<a@x>"},
        {"TooLongForTheFirstBesideTheParent", "<" + std::string(600, 'f') + ">",
         "<" + std::string(600, 'p') + ">", "<" + std::string(600, 'p') + ">"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplyReferences(c.ParentReferences, c.ParentMessageId), c.Expected) << c.Name;
}

TEST(ReplyReferences, DropsTheOldestButTheFirstToStayWithin998Octets) {
    const std::string parentReferences = Ids("ancestor-", 60);
    const std::string parentId = "<parent@news.example.org>";
    // Sixty ancestors of about 30 octets each, plus the parent, are far more than one 998-octet
    // line can hold.
    const std::string references = ReplyReferences(parentReferences, parentId);
    EXPECT_LE(("References: " + references).size(), 998u);
    // The result fits, yet leaves less than 40 octets spare: not enough for another identifier and
    // its space.
    EXPECT_GT(("References: " + references).size(), 998u - 40);
    EXPECT_TRUE(references.starts_with("<ancestor-0@news.example.org> "));
    // What follows the first is the newest run of the chain, unbroken.
    const std::string rest = references.substr(references.find(' ') + 1);
    const std::string whole = parentReferences + " " + parentId;
    // The part after the first identifier must be a suffix of the full chain ending in the parent,
    // so only the oldest after the first were dropped.
    EXPECT_TRUE(whole.ends_with(" " + rest)) << references;
    // A value that already fits passes through LimitReferences unchanged.
    EXPECT_EQ(LimitReferences(references), references);
}

TEST(ReplyKludges, TakesTheReadersLinesOnlyWhereTheyContinueTheFields) {
    // The fields as the packet carried them, cut short. The body lines that follow carry the full
    // texts.
    const ReplyFields fields{"Johann Sebastian Bach-Ab", "Wolfgang Amadeus Mozart -",
                             "A subject that is longer"};
    const std::string from = "Johann Sebastian Bach-Abendroth";
    const std::string to = "Wolfgang Amadeus Mozart - Salzburg";
    const std::string subject = "A subject that is longer than the field";
    struct Case {
        const char* Name;
        std::string Body;
        ReplyFields Expected;
        std::string ExpectedBody;
    };
    // A block is taken only when it starts at the first line, names each field once and is
    // followed by an empty line or the end of the text. Field names match in any case and values
    // are trimmed. When at least one line continues its cut field, the whole block and a single
    // following empty line go. A line that does not continue its field is dropped but leaves that
    // field as it was. If no line continues its field, the body stays untouched.
    const std::vector<Case> cases{
        {"Absent", "Hello\r\n", fields, "Hello\r\n"},
        {"SubjectOnly",
         "Subject: " + subject + "\r\n\r\nHello\r\n",
         {fields.From, fields.To, subject},
         "Hello\r\n"},
        {"AnyOrderAnyCase",
         "sUBJECT:  " + subject + " \r\nto: " + to + "\r\nFROM: " + from + "\r\n\r\nHi\r\n",
         {from, to, subject},
         "Hi\r\n"},
        {"OnlyOneEmptyLineGoes",
         "Subject: " + subject + "\r\n\r\n\r\nHi",
         {fields.From, fields.To, subject},
         "\r\nHi"},
        {"EndTheText", "Subject: " + subject + "\r\n", {fields.From, fields.To, subject}, ""},
        {"NoEmptyLineAfter", "Subject: " + subject + "\r\nHello\r\n", fields,
         "Subject: " + subject + "\r\nHello\r\n"},
        {"StaleLineGoesButTheFieldStays",
         "From: " + from + "\r\nSubject: Something else entirely, at length\r\n\r\nHi",
         {from, fields.To, fields.Subject},
         "Hi"},
        {"CaseCounts", "Subject: " + ascii::Upper(subject) + "\r\n\r\nHi", fields,
         "Subject: " + ascii::Upper(subject) + "\r\n\r\nHi"},
        {"TheUsersOwnGreeting", "To: all of you\r\n\r\nHello\r\n", fields,
         "To: all of you\r\n\r\nHello\r\n"},
        {"NameTwice", "Subject: " + subject + "\r\nSubject: " + subject + "\r\n\r\nHi", fields,
         "Subject: " + subject + "\r\nSubject: " + subject + "\r\n\r\nHi"},
        {"NotAtTheTop", "\r\nSubject: " + subject + "\r\n\r\nHi", fields,
         "\r\nSubject: " + subject + "\r\n\r\nHi"},
    };
    for (const Case& c : cases) {
        const KludgedReply reply = ReadReplyKludges(c.Body, fields);
        EXPECT_EQ(reply.Fields.From, c.Expected.From) << c.Name;
        EXPECT_EQ(reply.Fields.To, c.Expected.To) << c.Name;
        EXPECT_EQ(reply.Fields.Subject, c.Expected.Subject) << c.Name;
        EXPECT_EQ(reply.Body, c.ExpectedBody) << c.Name;
    }
}

TEST(ReplySubject, CompletesAFieldCutFromTheParentsSubject) {
    const std::string longSubject = "A subject much longer than twenty-five characters";
    // The 25th character is a space: the field the reader shows is 24 long.
    const std::string spaceAt25 = "Re: abcdefghijklmnopqrst uvw";
    struct Case {
        std::string Field;
        std::string Parent;
        std::string Expected;
    };
    // A cut field is completed from the parent's subject, with "Re: " put in front unless the
    // parent already starts with it. "RE:" in capitals does not count as that prefix. A field
    // equal to the parent also gains "Re: ". A short field that only begins the parent, like "Hi",
    // was never cut, so it stays. An empty parent changes nothing.
    const std::vector<Case> cases{
        {"Re: A subject much longer", longSubject, "Re: " + longSubject},
        {"A subject much longer tha", longSubject, "Re: " + longSubject},
        {longSubject, longSubject, "Re: " + longSubject}, // from a reader's line
        {"Re: abcdefghijklmnopqrst", spaceAt25, spaceAt25},
        {"RE: abcdefghijklmnopqrst", spaceAt25, "RE: abcdefghijklmnopqrst"},
        {"Hello", "Hello", "Re: Hello"},
        {"Re: Hello", "Hello", "Re: Hello"},
        {"Re: Hello", "Re: Hello", "Re: Hello"},
        {"Re: Hi", "History lesson", "Re: Hi"},
        {"Hi", "History lesson", "Hi"},
        {"Something new", longSubject, "Something new"},
        {"Anything", "", "Anything"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplySubject(c.Field, c.Parent), c.Expected) << c.Field << " / " << c.Parent;
}

} // namespace
