/*
 * End-to-end tests of qwk::RetrieveArticles against a scripted news server. The fixture points
 * Settings at that server and gives the run a TEMP directory for packet files and a WORK directory
 * for the archive. The log, the row changes and the progress are recorded. Each test seeds server
 * articles and table rows (name, conference, read pointer), runs, then checks the GROUP and
 * ARTICLE commands sent, the updated pointers, the log lines and the files written. A run needs a
 * connected NewsConnection: without one it does nothing at all.
 */
#include "qwk/kill_rules.h"
#include "qwk/retrieval_run.h"

#include "qwk_format/headers_dat.h"
#include "qwk_format/message_file.h"
#include "qwk_format/messages_dat_test_reader.h"
#include "qwk_format/packet_packing.h"
#include "support/recording_views.h"
#include "support/scripted_news_server.h"
#include "support/temp_directory.h"

#include "archive/unzip_file.h"
#include "archive/zip_file.h"

#include "run_interruption.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <QElapsedTimer>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Headers added by a caller must each end in CRLF; the blank line between headers and body is
// added here.
std::string ArticleText(const std::string& headers, const std::string& body) {
    return "From: John Doe <jdoe@example.com>\r\nSubject: Test\r\n"
           "Date: Mon, 05 Feb 1996 13:45:10 GMT\r\n" +
           headers + "\r\n" + body;
}

std::string Body(int lines) {
    std::string body;
    for (int i = 1; i <= lines; ++i)
        body += "line " + std::to_string(i) + "\r\n";
    return body;
}

// Opens the archive read-only with libzip. A file that is not a readable zip yields no names
// rather than an error.
std::vector<std::string> ZipEntryNames(const std::string& path) {
    std::vector<std::string> names;
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        names.emplace_back(zip_get_name(archive, i, 0));
    zip_close(archive);
    return names;
}

class RetrievalRunTest : public testing::Test {
protected:
    // The read pointer and the conference come from the table rows each test appends;
    // LinesPerMessage 90 is the cut the split tests expect.
    RetrievalRunTest() {
        fs::create_directories(Temp());
        fs::create_directories(Work());
        settings.NntpServer = server.Host();
        settings.NntpPort = server.Port();
        settings.QwkId = "TESTQWK";
        settings.LinesPerMessage = 90;
        settings.WorkDirectory = Work();
    }

    std::string Temp() const { return dir.File("TEMP"); }
    std::string Work() const { return dir.File("WORK"); }
    std::string Archive() const { return Work() + "/TESTQWK.QWK"; }
    std::string MessagesDat() const { return Temp() + "/MESSAGES.DAT"; }

    // The ASSERT returns from this helper, so Run is skipped when the connection never reaches
    // nntpConnected.
    void ConnectAndRun() {
        connection.NNTP1.SetReplyTimeout(5000);
        connection.ConnectAndWait();
        ASSERT_EQ(connection.NNTP1.State(), nntpConnected);
        Run();
    }

    // Called again by some tests after they change settings, the table or the server, to act as a
    // later run on the same connection.
    void Run() {
        summary = qwk::RetrieveArticles(
            {connection, table, settings, Temp(), log, rows, progress, zip, unzip});
    }

    // The commands of the run, without the connection's own.
    std::vector<std::string> RunCommands() const {
        std::vector<std::string> commands;
        for (const std::string& command : server.Commands()) {
            // Login and LISTGROUP traffic is filtered out, so the expected lists hold only group
            // selection and article fetches.
            if (command.rfind("GROUP", 0) == 0 || command.rfind("ARTICLE", 0) == 0)
                commands.push_back(command);
        }
        return commands;
    }

    qwk::RetrievalSummary summary;
    ScriptedNewsServer server;
    TempWorkDirectory dir{false};
    Settings settings;
    RecordingConnectionView view;
    // Members are built in declaration order, so settings and view already exist when connection
    // takes references to them.
    NewsConnection connection{settings, view};
    NewsGroupTable table;
    RecordingLog log;
    RecordingRows rows;
    RecordingProgress progress;
    TZipFile zip;
    TUnzipFile unzip;
};

// g.read resumes after 102, at 103. g.newest takes the newest three, 103 to 105. For g.ahead the
// pointer 500 lies past the high number, 105: the group is selected, nothing is fetched, and the
// pointer stays 500. g.unqueued has conference -1, is never selected and never logged. Only the
// rows whose pointer moved, 0 and 1, are reported as changed.
TEST_F(RetrievalRunTest, StartsAfterLastReadOrAtTheNewestN) {
    for (const char* group : {"g.read", "g.newest", "g.ahead", "g.unqueued"}) {
        for (int n = 100; n <= 105; ++n)
            server.AddArticle(group, n, ArticleText("", "x\r\n"));
    }
    table.Append("g.read", 1, 102);
    table.Append("g.newest", 2, -3);
    table.Append("g.ahead", 3, 500); // the server renumbered
    table.Append("g.unqueued", -1, 0);

    ConnectAndRun();

    EXPECT_EQ(RunCommands(),
              (std::vector<std::string>{"GROUP g.read", "ARTICLE 103", "ARTICLE 104", "ARTICLE 105",
                                        "GROUP g.newest", "ARTICLE 103", "ARTICLE 104",
                                        "ARTICLE 105", "GROUP g.ahead"}));
    EXPECT_EQ(table[0].LastRead, 105);
    EXPECT_EQ(table[1].LastRead, 105);
    EXPECT_EQ(table[2].LastRead, 500);
    EXPECT_EQ(table[3].LastRead, 0);
    EXPECT_EQ(rows.changed, (std::set<std::size_t>{0, 1}));
    EXPECT_TRUE(table.GroupsChanged);
    for (const std::string& line : log.lines)
        EXPECT_EQ(line.find("g.unqueued"), std::string::npos);
}

// A refused group is logged with the server's reply and its pointer is left at 0. In g.one the
// missing article 2 is logged as not found but still consumed, so the pointer reaches 3. Saved
// messages carry the row's conference, 4.
TEST_F(RetrievalRunTest, LogsEveryStepAndConsumesMissingArticles) {
    server.AddArticle("g.one", 1, ArticleText("", "a\r\n"));
    server.AddArticle("g.one", 3, ArticleText("", "c\r\n"));
    table.Append("g.missing", 0, 0); // the server has no such group
    table.Append("g.one", 4, 0);

    ConnectAndRun();

    EXPECT_EQ(log.caption, "Retrieving articles");
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{"Selecting newsgroup: g.missing",
                                        "    The server refused the group: 411 No such newsgroup",
                                        "Selecting newsgroup: g.one", "    Retrieving article # 1",
                                        "        Saving article.", "    Retrieving article # 2",
                                        "        Article not found.", "    Retrieving article # 3",
                                        "        Saving article."}));
    EXPECT_FALSE(log.shown);
    EXPECT_EQ(table[0].LastRead, 0);
    EXPECT_EQ(table[1].LastRead, 3);
    EXPECT_EQ(rows.changed.count(0), 0u);

    const ReadBackPacket packet = ReadMessagesDat(MessagesDat());
    ASSERT_TRUE(packet.wellFormed);
    ASSERT_EQ(packet.messages.size(), 2u);
    EXPECT_EQ(packet.messages[0].Field(qwk::header::MessageNumber), "1");
    EXPECT_EQ(packet.messages[1].Field(qwk::header::MessageNumber), "3");
    EXPECT_EQ(packet.messages[1].Conference(), 4);
}

// This server has no overview: the rules are judged on the fetched
// articles, whose numbers are used up all the same.
TEST_F(RetrievalRunTest, WithoutAnOverviewKillRulesJudgeTheFetchedArticles) {
    // Article 2 names four groups, so Crossposts > 3 kills it. Article 3's References start with
    // <root@x>, so Thread is <root@x> kills it. Both numbers are still used up, so the pointer
    // reaches 3 with a single saved message.
    server.AddArticle("g.kill", 1, ArticleText("", "kept\r\n"));
    server.AddArticle("g.kill", 2, ArticleText("Newsgroups: g.kill,a,b,c\r\n", "crossposted\r\n"));
    server.AddArticle("g.kill", 3, ArticleText("References: <root@x>\r\n", "in the thread\r\n"));
    table.Append("g.kill", 1, 0);
    std::vector<std::string> problems;
    const qwk::KillRules rules =
        qwk::KillRules::Parse("* Crossposts > 3\n* Thread is <root@x>\n", problems);

    connection.ConnectAndWait();
    // The aggregate's members after unzip are given explicitly here so that the last one can carry
    // the kill rules.
    summary = qwk::RetrieveArticles({connection,
                                     table,
                                     settings,
                                     Temp(),
                                     log,
                                     rows,
                                     progress,
                                     zip,
                                     unzip,
                                     nullptr,
                                     {},
                                     &rules});

    const ReadBackPacket packet = ReadMessagesDat(MessagesDat());
    ASSERT_EQ(packet.messages.size(), 1u);
    EXPECT_EQ(packet.messages[0].Field(qwk::header::MessageNumber), "1");
    EXPECT_EQ(table[0].LastRead, 3);
    ASSERT_EQ(summary.Groups.size(), 1u);
    EXPECT_EQ(summary.Groups[0].Killed, 2);
    EXPECT_EQ(log.lines.back(), "    g.kill: 1 fetched, 2 killed by rules");
}

// "ACME CORP" matches "Acme Corp" apart from case and is dropped. "Acme Corp." does not match, and
// an article with no Organization header is kept. The log's third line belongs to article 1: the
// select line comes first, then the retrieve line.
TEST_F(RetrievalRunTest, OwnArticlesAreDroppedOnlyWhenAnOrganizationIsSet) {
    server.AddArticle("g.org", 1, ArticleText("Organization: ACME CORP\r\n", "own\r\n"));
    server.AddArticle("g.org", 2, ArticleText("Organization: Acme Corp.\r\n", "other\r\n"));
    server.AddArticle("g.org", 3, ArticleText("", "no organization\r\n"));
    table.Append("g.org", 0, 0);
    settings.Organization = "Acme Corp";

    ConnectAndRun();

    EXPECT_EQ(log.lines[2], "        Article orginated here. Ignoring.");
    ReadBackPacket packet = ReadMessagesDat(MessagesDat());
    ASSERT_EQ(packet.messages.size(), 2u);
    EXPECT_EQ(packet.messages[0].ArticleLines(), std::vector<std::string>{"other"});
    EXPECT_EQ(packet.messages[1].ArticleLines(), std::vector<std::string>{"no organization"});

    // With no Organization configured, articles without one are not own.
    settings.Organization.clear();
    // The pointer is reset so that the same three articles are fetched again.
    table[0].LastRead = 0;
    fs::remove(Archive()); // collected
    Run();
    packet = ReadMessagesDat(MessagesDat());
    EXPECT_EQ(packet.messages.size(), 3u);
}

// Article 1 (91 lines) becomes 90 lines plus one, article 2 (180 lines) becomes two messages of
// 90, and the parts of one article share its number. On the NNTP wire, lines starting with a dot
// are dot-stuffed, and a bare dot would end the reply. Here they must arrive exactly as written.
TEST_F(RetrievalRunTest, LongArticlesAreSplitAndDotLinesSurvive) {
    server.AddArticle("g.long", 1, ArticleText("", Body(91)));
    server.AddArticle("g.long", 2, ArticleText("", Body(180)));
    server.AddArticle("g.long", 3, ArticleText("", ".starts with a dot\r\n..two dots\r\n.\r\n"));
    table.Append("g.long", 9, 0);

    ConnectAndRun();

    const ReadBackPacket packet = ReadMessagesDat(MessagesDat());
    ASSERT_TRUE(packet.wellFormed);
    ASSERT_EQ(packet.messages.size(), 5u);
    const auto& m = packet.messages;
    EXPECT_EQ(m[0].ArticleLines().size(), 90u);
    EXPECT_TRUE(m[0].Continues());
    EXPECT_EQ(m[1].ArticleLines(), std::vector<std::string>{"line 91"});
    EXPECT_FALSE(m[1].Continues());
    EXPECT_EQ(m[2].ArticleLines().size(), 90u);
    EXPECT_TRUE(m[2].Continues());
    EXPECT_EQ(m[3].ArticleLines().size(), 90u);
    EXPECT_EQ(m[3].ArticleLines().back(), "line 180");
    EXPECT_FALSE(m[3].Continues());
    for (int i : {0, 1})
        EXPECT_EQ(m[i].Field(qwk::header::MessageNumber), "1");
    EXPECT_EQ(m[4].ArticleLines(),
              (std::vector<std::string>{".starts with a dot", "..two dots", "."}));
    // Only the name of the From header is kept, and the Date header becomes MM-DD-YY.
    EXPECT_EQ(m[4].Field(qwk::header::From), "John Doe");
    EXPECT_EQ(m[4].Field(qwk::header::Date), "02-05-96");
}

// With 30 lines per message, the 70-line article becomes 30 + 30 + 10, three messages in
// conference 3. g.seven adds a fourth in conference 7. The stale LEFTOVER.TXT must not end up in
// the archive, which holds only the six packet files.
TEST_F(RetrievalRunTest, PacketHoldsMessagesControlFileAndDoorId) {
    server.AddArticle(
        "g.three", 1,
        ArticleText("Message-ID: <three@x>\r\nReferences: <root@x> <parent@x>\r\n", Body(70)));
    server.AddArticle("g.seven", 1, ArticleText("Message-ID: <seven@x>\r\n", "seven\r\n"));
    table.Append("g.three", 3, 0);
    table.Append("g.seven", 7, 0);
    TempWorkDirectory::Write(Temp() + "/LEFTOVER.TXT", "from an earlier run");
    settings.LinesPerMessage = 30;

    ConnectAndRun();

    std::vector<std::string> names = ZipEntryNames(Archive());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"CONTROL.DAT", "DOOR.ID", "HEADERS.DAT",
                                               "LASTREAD.DAT", "MESSAGES.DAT", "TOREADER.EXT"}));
    EXPECT_EQ(progress.showCount, 1);

    const ReadBackPacket packet = ReadMessagesDat(MessagesDat());
    ASSERT_EQ(packet.messages.size(), 4u);
    EXPECT_EQ(packet.messages[0].Conference(), 3);
    EXPECT_EQ(packet.messages[3].Conference(), 7);

    // One HEADERS.DAT section per message, named by its header block's offset.
    const auto sections =
        qwk::ParseHeadersDat(TempWorkDirectory::Read(Temp() + "/" + qwk::HeadersFileName));
    ASSERT_EQ(sections.size(), packet.messages.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sections[i].Offset, packet.messages[i].offset);
        EXPECT_EQ(sections[i].Value("Subject"), packet.messages[i].Field(qwk::header::Subject));
        EXPECT_EQ(sections[i].Value("Sender"), "John Doe <jdoe@example.com>");
        // The Date header, 13:45:10 GMT on 5 Feb 1996, is rewritten as a compact UTC timestamp.
        EXPECT_EQ(sections[i].Value("WhenWritten"), "19960205134510+0000");
        EXPECT_EQ(sections[i].Value("Message-ID"), i < 3 ? "<three@x>" : "<seven@x>");
        // In-Reply-To is taken from the last References id, <parent@x>; an article without
        // References leaves it empty.
        EXPECT_EQ(sections[i].Value("In-Reply-To"), i < 3 ? "<parent@x>" : "");
    }
    // One AREA line is written per conference that received messages, in table order.
    EXPECT_EQ(TempWorkDirectory::Read(Temp() + "/TOREADER.EXT"), "AREA 3 aO\r\nAREA 7 aO\r\n");

    const std::string control = TempWorkDirectory::Read(Temp() + "/CONTROL.DAT");
    // CONTROL.DAT must contain each conference number followed by its group name, in table order.
    EXPECT_NE(control.find("\r\n4\r\n1\r\n3\r\ng.three\r\n7\r\ng.seven\r\n"), std::string::npos)
        << control;
}

// Names made of the archive name plus a random suffix, or plus .new.deflated, are leftovers of an
// earlier packing and are deleted. A .BAK copy and another packet's leftover are kept.
TEST_F(RetrievalRunTest, WhatAnInterruptedPackingLeftIsRemoved) {
    const std::string stale[] = {Archive() + ".a1B2c3", Archive() + ".new.deflated"};
    const std::string others[] = {Archive() + ".BAK", Work() + "/OTHER.QWK.a1B2c3"};
    for (const std::string& path : {stale[0], stale[1], others[0], others[1]})
        std::ofstream(path) << "x";

    ConnectAndRun();

    for (const std::string& removed : stale)
        EXPECT_FALSE(fs::exists(removed)) << removed;
    for (const std::string& kept : others)
        EXPECT_TRUE(fs::exists(kept)) << kept;
}

// A range with more gaps than articles is walked by the numbers that exist
// (or, when the server cannot list them, number by number); an article too
// large to take is skipped for good, as asking again would not help.
TEST_F(RetrievalRunTest, AWideRangeIsWalkedByItsNumbersAndATooLargeArticleIsSkipped) {
    // In g.sparse only three numbers exist across a range of a million, so a listing of 1 to
    // 1000000 is asked for and only three ARTICLE commands follow. Article 500000's body of about
    // 3000 bytes exceeds the 2048-byte limit: it is logged as skipped, yet its number is consumed.
    // g.unlisted refuses LISTGROUP, so numbers 1 to 40 are each requested: one GROUP plus 40
    // ARTICLE commands. Four messages are saved: 1 and 1000000 from g.sparse, 1 and 40 from
    // g.unlisted.
    server.AddArticle("g.sparse", 1, ArticleText("", "one\r\n"));
    server.AddArticle("g.sparse", 500000, ArticleText("", std::string(3000, 'x') + "\r\n"));
    server.AddArticle("g.sparse", 1000000, ArticleText("", "last\r\n"));
    server.AddArticle("g.unlisted", 1, ArticleText("", "one\r\n"));
    server.AddArticle("g.unlisted", 40, ArticleText("", "forty\r\n"));
    server.Reply("LISTGROUP g.unlisted", "500 What?\r\n");
    table.Append("g.sparse", 1, 0);
    table.Append("g.unlisted", 2, 0);
    settings.MaximumArticleBytes = 2048;

    ConnectAndRun();

    std::vector<std::string> commands = RunCommands();
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 4),
              (std::vector<std::string>{"GROUP g.sparse", "ARTICLE 1", "ARTICLE 500000",
                                        "ARTICLE 1000000"}));
    EXPECT_EQ(commands.size(), 4u + 1u + 40u) << "g.unlisted asked for number by number";
    const std::vector<std::string> all = server.Commands();
    EXPECT_NE(std::find(all.begin(), all.end(), "LISTGROUP g.sparse 1-1000000"), all.end());
    EXPECT_EQ(table[0].LastRead, 1000000);
    EXPECT_EQ(table[1].LastRead, 40);
    EXPECT_FALSE(summary.ServerFailed);
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(),
                        "        Skipped: The article is larger than 2 KB."),
              log.lines.end());
    const ReadBackPacket packet = ReadMessagesDat(MessagesDat());
    EXPECT_EQ(packet.messages.size(), 4u);
}

// The only article is the user's own and the other group is empty, so nothing is saved. No archive
// is made, the old MESSAGES.DAT is deleted, and progress is never shown. The own article's number
// is still consumed.
TEST_F(RetrievalRunTest, NothingSavedLeavesNoArchive) {
    server.AddArticle("g.own", 1, ArticleText("Organization: Here\r\n", "x\r\n"));
    table.Append("g.own", 0, 0);
    table.Append("g.empty", 1, 0);
    server.AddGroup("g.empty");
    settings.Organization = "here";
    TempWorkDirectory::Write(Temp() + "/MESSAGES.DAT", "previous messages");

    ConnectAndRun();

    EXPECT_FALSE(fs::exists(Archive()));
    EXPECT_FALSE(fs::exists(MessagesDat()));
    EXPECT_EQ(progress.showCount, 0);
    EXPECT_EQ(table[0].LastRead, 1);
}

// A packet the reader has not collected is never replaced nor added to (the
// reader keeps its read marks inside it, by position): new articles go into
// the next name. A run that ended before GROUPS.DAT took its read pointers
// does not deliver the same articles twice.
TEST_F(RetrievalRunTest, AnUncollectedPacketStaysAsItIsAndNothingIsDeliveredTwice) {
    // The first run fetches article 1 from each group and writes TESTQWK.QWK.
    server.AddArticle("g.a", 1, ArticleText("", "first\r\n"));
    server.AddArticle("g.b", 1, ArticleText("", "b one\r\n"));
    table.Append("g.a", 1, 0);
    table.Append("g.b", 2, 0);
    ConnectAndRun();
    ASSERT_TRUE(fs::exists(Archive()));

    // Nothing new: the packet stays exactly as it was.
    const std::string firstPacket = TempWorkDirectory::Read(Archive());
    Run();
    EXPECT_EQ(TempWorkDirectory::Read(Archive()), firstPacket);
    EXPECT_FALSE(fs::exists(Work() + "/TESTQWK.QW1"));

    // New articles make a packet of their own.
    server.AddArticle("g.a", 2, ArticleText("", "second\r\n"));
    Run();
    EXPECT_EQ(TempWorkDirectory::Read(Archive()), firstPacket);
    fs::remove_all(Temp());
    fs::create_directories(Temp());
    TUnzipFile reader;
    ASSERT_TRUE(UnpackPacket(reader, progress, Work() + "/TESTQWK.QW1", Temp()));
    ReadBackPacket packet = ReadMessagesDat(MessagesDat());
    ASSERT_TRUE(packet.wellFormed);
    ASSERT_EQ(packet.messages.size(), 1u);
    EXPECT_EQ(packet.messages[0].ArticleLines(), std::vector<std::string>{"second"});

    // GROUPS.DAT never took the last run's pointers (the run was killed):
    // the next run learns them from the packets and fetches nothing again.
    // A pointer the user moved elsewhere meanwhile is left alone.
    table[0].LastRead = 1;
    // For g.a the pointer 1 is behind what the packets hold, so it is raised to 2 and nothing is
    // fetched. For g.b, -5 differs from what was delivered and counts as the user's choice:
    // article 1 is fetched again into TESTQWK.QW2.
    table[1].LastRead = -5;
    const std::size_t commandsBefore = server.Commands().size();
    Run();
    EXPECT_EQ(table[0].LastRead, 2);
    EXPECT_EQ(table[1].LastRead, 1); // fetched again, as the user asked
    const std::vector<std::string> commands = server.Commands();
    EXPECT_EQ(std::count_if(
                  commands.begin() + static_cast<std::ptrdiff_t>(commandsBefore), commands.end(),
                  [](const std::string& c) { return c == "ARTICLE 1" || c == "ARTICLE 2"; }),
              1)
        << "only g.b's article 1, for the pointer the user moved";
    EXPECT_TRUE(fs::exists(Work() + "/TESTQWK.QW2"));
}

// An archive that cannot be unpacked is neither overwritten nor read for pointers. The run still
// fetches article 1 and writes it to QW1.
TEST_F(RetrievalRunTest, AnUncollectedPacketThatCannotBeReadIsLeftAsItIs) {
    server.AddArticle("g.a", 1, ArticleText("", "first\r\n"));
    table.Append("g.a", 1, 0);
    TempWorkDirectory::Write(Archive(), "not a packet");
    ConnectAndRun();
    EXPECT_EQ(TempWorkDirectory::Read(Archive()), "not a packet");
    EXPECT_EQ(table[0].LastRead, 1);
    EXPECT_TRUE(fs::exists(Work() + "/TESTQWK.QW1"));
}

// Run is called without connecting: no log line, no window, and the old archive is still there.
TEST_F(RetrievalRunTest, DisconnectedControlDoesNothing) {
    TempWorkDirectory::Write(Archive(), "previous packet");
    table.Append("g.any", 0, 0);
    Run();
    EXPECT_TRUE(fs::exists(Archive()));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(log.shown);
}

// The connection drops on ARTICLE 3, so the pointer stops at 2 and g.after is never reached. The
// two articles already saved are still packed into the archive.
TEST_F(RetrievalRunTest, LostConnectionKeepsTheRestForTheNextRun) {
    for (int n = 1; n <= 4; ++n)
        server.AddArticle("g.drop", n, ArticleText("", "x\r\n"));
    server.AddArticle("g.after", 1, ArticleText("", "x\r\n"));
    server.Drop("ARTICLE 3");
    table.Append("g.drop", 0, 0);
    table.Append("g.after", 1, 0);

    ConnectAndRun();

    // Article 3 was never delivered: it stays unread, and what came before
    // is packed.
    EXPECT_EQ(table[0].LastRead, 2);
    EXPECT_EQ(table[1].LastRead, 0);
    EXPECT_EQ(ReadMessagesDat(MessagesDat()).messages.size(), 2u);
    EXPECT_TRUE(fs::exists(Archive()));
    EXPECT_FALSE(log.shown);
}

// Cancel while a reply is awaited and many more are in flight: the wait ends
// at once without draining them, and the next run delivers every article
// once.
TEST_F(RetrievalRunTest, CancelWithArticlesInFlightStopsAtOnceAndTheNextRunDeliversTheRest) {
    constexpr int Articles = 100;
    for (int n = 1; n <= Articles; ++n)
        server.AddArticle("g.cancel", n, ArticleText("", "article " + std::to_string(n) + "\r\n"));
    // The reply to ARTICLE 10 is held back, so the run is waiting when the timer asks it to stop
    // after 300. The stop request is cleared right after the run, so later tests are not stopped
    // by it.
    server.Stall("ARTICLE 10", 1);
    table.Append("g.cancel", 0, 0);

    QElapsedTimer sinceCancel;
    QTimer::singleShot(300, [&] {
        interruption::RequestStop();
        sinceCancel.start();
    });
    ConnectAndRun();
    const qint64 stopMs = sinceCancel.elapsed();
    interruption::ClearStopRequest();
    EXPECT_TRUE(summary.Stopped);
    EXPECT_FALSE(summary.ServerFailed);
    // The run must return within a second of the request. The pointer stays at 9, the last article
    // answered. More than nine ARTICLE commands were sent, which shows requests run ahead of
    // replies.
    EXPECT_LT(stopMs, 1000);
    EXPECT_EQ(table[0].LastRead, 9);
    EXPECT_TRUE(connection.Disconnected());
    const std::vector<std::string> asked = RunCommands();
    EXPECT_GE(std::count_if(asked.begin(), asked.end(),
                            [](const std::string& c) { return c.rfind("ARTICLE", 0) == 0; }),
              9 + 64)
        << "at least 64 commands were in flight";

    ConnectAndRun();
    EXPECT_FALSE(summary.Stopped);
    EXPECT_EQ(table[0].LastRead, Articles);
    // The first packet was not collected: the rest went into the next name.
    const std::string nextPacket = Archive().substr(0, Archive().size() - 1) + "1";
    std::vector<std::string> delivered;
    for (const std::string& packet : {Archive(), nextPacket}) {
        fs::remove_all(Temp());
        fs::create_directories(Temp());
        TUnzipFile reader;
        ASSERT_TRUE(UnpackPacket(reader, progress, packet, Temp()));
        for (const auto& message : ReadMessagesDat(MessagesDat()).messages)
            for (const std::string& line : message.ArticleLines())
                delivered.push_back(line);
    }
    ASSERT_EQ(delivered.size(), static_cast<std::size_t>(Articles));
    for (int n = 1; n <= Articles; ++n)
        EXPECT_EQ(delivered[n - 1], "article " + std::to_string(n));
}

// A connection that drops once is made again, and the run goes on from the
// article it was at: every article once, the cut one whole.
TEST_F(RetrievalRunTest, ADroppedConnectionIsMadeAgainAndTheRunCompletes) {
    // The drop comes either before any reply or after part of article 3 has arrived. Each pass
    // resets TEMP, the archive and the table, and points settings at a new server.
    for (const std::string partial : {"", "220 3 <3@scripted>\r\nSubject: cut\r\n\r\nhal"}) {
        SCOPED_TRACE(partial.empty() ? "before the reply" : "in the middle of the article");
        ScriptedNewsServer news;
        for (int n = 1; n <= 4; ++n)
            news.AddArticle("g.drop", n, ArticleText("", "text " + std::to_string(n) + "\r\n"));
        news.AddArticle("g.after", 1, ArticleText("", "after\r\n"));
        news.Drop("ARTICLE 3", partial, 1);
        settings.NntpPort = news.Port();
        fs::remove_all(Temp());
        fs::create_directories(Temp());
        fs::remove(Archive());
        table.Clear();
        table.Append("g.drop", 0, 0);
        table.Append("g.after", 1, 0);

        ConnectAndRun();

        EXPECT_FALSE(summary.ServerFailed) << summary.ServerFailure;
        EXPECT_EQ(summary.Reconnections, 1);
        EXPECT_EQ(news.Connections(), 2);
        // The run reconnects once and carries on: all four articles of g.drop and g.after's
        // article are saved, with article 3 taken whole from the second connection.
        EXPECT_EQ(table[0].LastRead, 4);
        EXPECT_EQ(table[1].LastRead, 1);
        const auto messages = ReadMessagesDat(MessagesDat()).messages;
        ASSERT_EQ(messages.size(), 5u);
        EXPECT_EQ(messages[2].ArticleLines(), std::vector<std::string>{"text 3"});
        // Disconnecting here lets the next pass connect to its own server.
        connection.DisconnectAndWait();
    }
}

// Only "no such article" consumes a number; any other refusal stops the run
// with the article left for the next one.
struct Refusal {
    const char* reply;
    bool consumed;
};

class RetrievalRunRefusal : public RetrievalRunTest, public testing::WithParamInterface<Refusal> {};

TEST_P(RetrievalRunRefusal, ConsumesTheNumberOnlyForAMissingArticle) {
    for (int n = 1; n <= 3; ++n)
        server.AddArticle("g.one", n, ArticleText("", "x\r\n"));
    server.AddArticle("g.two", 1, ArticleText("", "x\r\n"));
    // Article 2 of g.one is answered with the parameter's reply, not with its text.
    server.Reply("ARTICLE 2", std::string(GetParam().reply) + "\r\n");
    table.Append("g.one", 0, 0);
    table.Append("g.two", 1, 0);

    ConnectAndRun();

    EXPECT_TRUE(fs::exists(Archive()));
    // A 430 reply consumes the number: g.one reaches 3 and g.two is fetched. Any other refusal
    // sets ServerFailed with the reply text. g.one's pointer stays at 1 and g.two is untouched,
    // yet the article fetched before the refusal is still packed.
    if (GetParam().consumed) {
        EXPECT_FALSE(summary.ServerFailed);
        EXPECT_EQ(table[0].LastRead, 3);
        EXPECT_EQ(table[1].LastRead, 1);
        EXPECT_EQ(ReadMessagesDat(MessagesDat()).messages.size(), 3u);
    } else {
        EXPECT_TRUE(summary.ServerFailed);
        EXPECT_EQ(summary.ServerFailure, GetParam().reply);
        EXPECT_EQ(table[0].LastRead, 1);
        EXPECT_EQ(table[1].LastRead, 0);
        EXPECT_EQ(ReadMessagesDat(MessagesDat()).messages.size(), 1u);
        EXPECT_EQ(log.lines.back(),
                  std::string("        The server refused the article: ") + GetParam().reply);
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, RetrievalRunRefusal,
                         testing::Values(Refusal{"430 No such article", true},
                                         Refusal{"403 Archive unreadable", false},
                                         Refusal{"481 Authentication failed", false},
                                         Refusal{"502 Access denied", false}),
                         [](const testing::TestParamInfo<Refusal>& info) {
                             // Each instance is named by the reply's three-digit code.
                             return std::string(info.param.reply).substr(0, 3);
                         });

// With the work directory missing, the run throws before any group is selected, and no pointer
// moves.
TEST_F(RetrievalRunTest, AMissingWorkDirectoryStopsTheRunBeforeAnythingIsFetched) {
    server.AddArticle("g.io", 1, ArticleText("", "x\r\n"));
    table.Append("g.io", 0, 0);
    settings.WorkDirectory = dir.File("NO_WORK");

    EXPECT_THROW(ConnectAndRun(), qwk::MessageFileError);
    EXPECT_TRUE(RunCommands().empty());
    EXPECT_EQ(table[0].LastRead, 0);
}

// A directory sits at every candidate packet name, so no archive can be written. The run throws,
// the pointer is put back to 0, and MESSAGES.DAT is removed.
TEST_F(RetrievalRunTest, APacketThatCannotBeWrittenGivesTheArticlesBack) {
    server.AddArticle("g.io", 1, ArticleText("", "x\r\n"));
    table.Append("g.io", 0, 0);
    for (const std::string& name : PacketArchivePaths(settings))
        fs::create_directories(name + "/taken"); // no packet name is free

    EXPECT_THROW(ConnectAndRun(), qwk::MessageFileError);
    EXPECT_EQ(table[0].LastRead, 0);
    EXPECT_FALSE(fs::exists(MessagesDat()));
    EXPECT_FALSE(log.shown);
}

TEST_F(RetrievalRunTest, MessageFileErrorIsThrownAndGivesTheArticlesBack) {
    server.AddArticle("g.io", 1, ArticleText("", "x\r\n"));
    table.Append("g.io", 0, 0);
    connection.ConnectAndWait();
    ASSERT_EQ(connection.NNTP1.State(), nntpConnected);

    // TEMP is gone, so MESSAGES.DAT cannot be made.
    try {
        // A TEMP path that does not exist makes MESSAGES.DAT impossible to create. The error must
        // name that file, and no pointer or archive may change.
        qwk::RetrieveArticles(
            {connection, table, settings, dir.File("NO_TEMP"), log, rows, progress, zip, unzip});
        FAIL() << "the run reported success without a message file";
    } catch (const qwk::MessageFileError& error) {
        EXPECT_NE(std::string(error.what()).find("MESSAGES.DAT"), std::string::npos);
    }
    EXPECT_FALSE(log.shown);
    EXPECT_EQ(table[0].LastRead, 0);
    EXPECT_FALSE(fs::exists(Archive()));
}

} // namespace
