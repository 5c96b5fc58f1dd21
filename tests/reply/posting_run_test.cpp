// The posting run against the scripted news server: what is sent, in which
// order, what the log says, and what stays in the reply archive.
#include "reply/posting_run.h"

#include "mime/article_decoder.h"
#include "qwk_format/thread_store.h"
#include "reply/posting_journal.h"

#include "archive/unzip_file.h"
#include "archive/zip_file.h"
#include "nntp/news_connection.h"
#include "support/recording_views.h"
#include "support/reply_packet_builder.h"
#include "support/scripted_news_server.h"
#include "support/temp_directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// One article as the scripted server received it, cut at the first empty line. Headers carries no
// final CR LF, which is why several checks append "\r\n" before matching a whole header line.
struct PostedArticle {
    std::string Headers;
    std::string Body;
};

const ReplyDraft First{1, "John Doe", "First", "All", "Hello\n.dot line\n..two", ""};
// Conference 9 matches no entry of the fixture's table, so this reply has no newsgroup. It is
// logged and kept in the packet rather than posted or dropped.
const ReplyDraft Unqueued{9, "Lost Soul", "Nowhere", "All", "No group has conference 9", ""};
// The author is already an address. The first test expects it in From as it stands, with neither a
// name part nor the configured domain added.
const ReplyDraft Second{2, "jdoe@example.net", "Second", "All", "World", ""};
// Shares conference 1 with First, so it goes to alt.first as well.
const ReplyDraft Third{1, "Jane Roe", "Third", "All", "Again", ""};

class PostingRunTest : public ::testing::Test {
protected:
    // Each test starts with WORK and TEMP in place and a table of three groups. alt.unqueued has
    // conference -1, which is the value used for a group queued to no conference. The fixture also
    // holds a connection already made to the scripted server. Because the ASSERT is in SetUp, a
    // failed connect stops the test before its body runs.
    void SetUp() override {
        fs::create_directories(dir.File("WORK"));
        fs::create_directories(Temp());
        settings.NntpServer = server.Host();
        settings.NntpPort = server.Port();
        settings.QwkId = "MYBBS";
        settings.WorkDirectory = dir.File("WORK");
        settings.Domain = "example.org";
        settings.Organization = "Example Inc.";
        table.Append("alt.unqueued", -1, 0);
        table.Append("alt.first", 1, 0);
        table.Append("alt.second", 2, 0);
        connection = std::make_unique<NewsConnection>(settings, view);
        connection->ConnectAndWait();
        ASSERT_FALSE(connection->Disconnected());
    }
    // Closes the connection the test ended with. Tests that replace the connection disconnect the
    // old one themselves before doing so.
    void TearDown() override { connection->DisconnectAndWait(); }

    std::string Temp() const { return dir.File("TEMP"); }
    std::string Journal() const { return dir.File("POSTED.DAT"); }
    // The reply archive path inside WORK. The name is a parameter so that tests can write it in
    // lower case.
    std::string Archive(const std::string& name = "MYBBS.REP") const {
        return dir.File("WORK/" + name);
    }

    // Writes a reply archive holding the message file and a DOOR.ID. DOOR.ID stands for the
    // reader's other files, which the first test expects to find back in a rewritten packet.
    void WritePacket(const ReplyPacketBuilder& packet, const std::string& archive = "MYBBS.REP",
                     const std::string& messageFile = "MYBBS.MSG") {
        ASSERT_TRUE(WriteZipArchive(Archive(archive), {{messageFile, packet.MessageFile()},
                                                       {"DOOR.ID", "DOOR = SomeReader\r\n"}}));
    }

    // Posts through the fixture's connection, table, settings, log, progress and zip helpers. This
    // form passes no thread store, so replies get no References from stored threads.
    PostingSummary Run() {
        return PostReplies(*connection, table, settings, Temp(), Journal(), log, progress, unzip,
                           zip, ids);
    }

    std::vector<PostedArticle> Posted() const {
        std::vector<PostedArticle> articles;
        for (const std::string& wire : server.PostedArticles()) {
            const auto split = wire.find("\r\n\r\n");
            articles.push_back({wire.substr(0, split), wire.substr(split + 4)});
        }
        return articles;
    }

    // The message file of the archive as it stands after the run.
    std::string KeptMessageFile(const std::string& archive = "MYBBS.REP") const {
        for (const auto& [name, bytes] : ReadZipArchive(Archive(archive)))
            if (name == "MYBBS.MSG")
                return bytes;
        return "(no MYBBS.MSG in the archive)";
    }

    TempWorkDirectory dir{false};
    ScriptedNewsServer server;
    Settings settings;
    RecordingConnectionView view;
    std::unique_ptr<NewsConnection> connection;
    NewsGroupTable table;
    RecordingLog log;
    RecordingProgress progress;
    TUnzipFile unzip;
    TZipFile zip;
    // A fixed clock and a fixed token, so Message-IDs can be compared exactly. The token "42"
    // shows up as the last dotted field in the expected IDs.
    MessageIdSource ids{[] { return QDateTime(QDate(2026, 12, 9), QTime(18, 0)); },
                        [] { return std::string("42"); }};
};

// First and Second are posted. Unqueued has no group, counts as not posted, and is the only reply
// left in the rewritten archive.
TEST_F(PostingRunTest, PostsEachReplyToItsGroupAndKeepsTheOneWithoutAGroup) {
    ReplyPacketBuilder packet("MYBBS");
    packet.Add(First).Add(Unqueued).Add(Second);
    WritePacket(packet);

    const PostingSummary summary = Run();

    EXPECT_TRUE(summary.Ran);
    EXPECT_EQ(summary.Posted, 2);
    EXPECT_EQ(summary.NotPosted, 1);
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].Headers, "From: John Doe <John.Doe@example.org>\r\n"
                                 "Newsgroups: alt.first\r\n"
                                 "Subject: First\r\n"
                                 "Organization: Example Inc.\r\n"
                                 "Message-ID: <46365.75.1.42@zandrel.example.org>\r\n"
                                 "User-Agent: Zandrel/1.0");
    EXPECT_EQ(posted[0].Body, "Hello\r\n..dot line\r\n...two\r\n");
    // The reply without a group does not count; the log says why it stays.
    EXPECT_THAT(posted[1].Headers, HasSubstr("From: jdoe@example.net\r\n"));
    EXPECT_THAT(posted[1].Headers, HasSubstr("Message-ID: <46365.75.2.42@zandrel.example.org>"));

    EXPECT_EQ(log.caption, "Posting articles");
    EXPECT_THAT(log.lines,
                ElementsAre("Sending article to alt.first",
                            "Conference 9 is not queued as any newsgroup; the reply is kept.",
                            "Sending article to alt.second",
                            "1 reply not posted, kept in MYBBS.REP"));
    // The log window is shown once and is closed again by the end of the run.
    EXPECT_EQ(log.showCount, 1);
    EXPECT_FALSE(log.shown);
    // The archive is unpacked, then packed again because a reply stays in it.
    EXPECT_THAT(progress.captions, ElementsAre("Unzipping MYBBS.REP", "Zipping MYBBS.REP"));
    EXPECT_FALSE(progress.shown);

    // The kept message file equals a freshly built packet holding only Unqueued, so the packet
    // header is rebuilt around the replies that stay.
    EXPECT_EQ(KeptMessageFile(), ReplyPacketBuilder("MYBBS").Add(Unqueued).MessageFile());
    // The reader's other files go back into the packet with the kept reply.
    EXPECT_EQ(ReadZipArchive(Archive()).size(), 2u);
    // No working folder for kept replies is left in TEMP after the archive is rewritten.
    EXPECT_FALSE(fs::exists(Temp() + "/kept-replies"));
}

TEST_F(PostingRunTest, ARefusedReplyIsLoggedWithTheServersReasonAndKept) {
    // The server refuses First with 441. The run logs the server's text indented under the sending
    // line, keeps First, and still posts Second.
    server.Reply(ScriptedNewsServer::EndOfArticle, "441 Posting refused by policy\r\n", 1);
    ReplyPacketBuilder packet("MYBBS");
    packet.Add(First).Add(Second);
    WritePacket(packet);

    const PostingSummary summary = Run();

    EXPECT_EQ(summary.Posted, 1);
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[0], "Sending article to alt.first");
    EXPECT_THAT(log.lines[1], StartsWith("        Article not posted. "));
    EXPECT_THAT(log.lines[1], HasSubstr("Posting refused by policy"));
    EXPECT_EQ(log.lines[2], "Sending article to alt.second");
    EXPECT_EQ(log.lines[3], "1 reply not posted, kept in MYBBS.REP");
    EXPECT_EQ(KeptMessageFile(), ReplyPacketBuilder("MYBBS").Add(First).MessageFile());
}

// The reply the connection dropped on stays in doubt for the next run; the
// ones after it go out on a connection made again.
TEST_F(PostingRunTest, AfterADroppedConnectionTheRunConnectsAgainAndGoesOn) {
    // The scripted answers give this outcome: First is accepted and the connection drops at
    // Second's end. Second is kept and Third goes out on a second connection, hence Connections()
    // == 2.
    server.Reply(ScriptedNewsServer::EndOfArticle, "240 Article received\r\n", 1);
    server.Drop(ScriptedNewsServer::EndOfArticle, "", 1);
    ReplyPacketBuilder packet("MYBBS");
    packet.Add(First).Add(Second).Add(Third);
    WritePacket(packet);

    const PostingSummary summary = Run();

    EXPECT_EQ(summary.Posted, 2);
    EXPECT_EQ(summary.NotPosted, 1);
    EXPECT_EQ(server.Connections(), 2);
    EXPECT_EQ(KeptMessageFile(), ReplyPacketBuilder("MYBBS").Add(Second).MessageFile());
    EXPECT_EQ(log.lines.back(), "1 reply not posted, kept in MYBBS.REP");
}

// A block count that is not a number stops the reading at Second. The bytes from there on,
// including the never-read Third and the trailing raw bytes, must be kept exactly. Only First is
// posted.
TEST_F(PostingRunTest, ADamagedMessageFileKeepsItsUnreadRestByteForByte) {
    ReplyDraft damaged = Second;
    damaged.BlockCountText = "2x";
    ReplyPacketBuilder packet("MYBBS");
    packet.Add(First).Add(damaged).Add(Third).AddRaw("trailing bytes");
    WritePacket(packet);

    const PostingSummary summary = Run();

    EXPECT_EQ(summary.Posted, 1);
    EXPECT_TRUE(summary.Packet.KeptUnreadRest);
    EXPECT_EQ(
        KeptMessageFile(),
        ReplyPacketBuilder("MYBBS").Add(damaged).Add(Third).AddRaw("trailing bytes").MessageFile());
    EXPECT_EQ(Posted().size(), 1u);
}

// Lower-case archive and message file names must still be found. With no domain, the Message-ID
// ends at the bare host part; with no organization, there is no Organization header. The
// header-only reply is neither posted nor counted as not posted.
TEST_F(PostingRunTest, AFullyPostedPacketIsDeletedWhateverTheCaseOfItsNames) {
    settings.Domain.clear();
    settings.Organization.clear();
    ReplyPacketBuilder packet("MYBBS");
    packet.Add(Second).Add({1, "A", "header only", "All", "", ""}).Add(Second);
    WritePacket(packet, "mybbs.rep", "mybbs.msg");

    const PostingSummary summary = Run();

    EXPECT_EQ(summary.Posted, 2);
    EXPECT_EQ(summary.NotPosted, 0);
    EXPECT_TRUE(summary.Packet.ArchiveUpdated);
    // Nothing stays, so the archive is deleted. That is why progress shows no "Zipping" step.
    EXPECT_FALSE(fs::exists(Archive("mybbs.rep")));
    EXPECT_THAT(progress.captions, ElementsAre("Unzipping MYBBS.REP"));
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].Headers, "From: jdoe@example.net\r\n"
                                 "Newsgroups: alt.second\r\n"
                                 "Subject: Second\r\n"
                                 "Message-ID: <46365.75.2.42@zandrel>\r\n"
                                 "User-Agent: Zandrel/1.0");
    EXPECT_THAT(log.lines,
                ElementsAre("Sending article to alt.second", "Sending article to alt.second"));
}

// Three runs that must not touch the archive: none exists, it lacks the expected message file, or
// the connection is closed.
TEST_F(PostingRunTest, WithoutAReadablePacketOrAConnectionTheArchiveIsLeftAlone) {
    EXPECT_FALSE(Run().Ran); // no archive at all
    EXPECT_EQ(progress.showCount, 0);

    ReplyPacketBuilder packet("MYBBS");
    packet.Add(First);
    WritePacket(packet, "MYBBS.REP", "OTHER.MSG");
    const std::string before = TempWorkDirectory::Read(Archive());
    EXPECT_FALSE(Run().Ran); // no message file of that name inside
    // The failed second run showed the unzip progress once and closed it. The third run adds no
    // showing, so the lost connection is noticed before anything is unpacked.
    EXPECT_EQ(progress.showCount, 1);
    EXPECT_FALSE(progress.shown);
    EXPECT_EQ(TempWorkDirectory::Read(Archive()), before);

    WritePacket(packet);
    connection->DisconnectAndWait();
    EXPECT_FALSE(Run().Ran); // not connected
    EXPECT_EQ(progress.showCount, 1);

    // None of the three runs opens the log or sends an article.
    EXPECT_EQ(log.showCount, 0);
    EXPECT_TRUE(server.PostedArticles().empty());
    EXPECT_TRUE(fs::exists(Archive()));
}

// A reply a killed run sent without learning the answer keeps its
// Message-ID, and the server's word decides whether it goes again.
TEST_F(PostingRunTest, AReplySentBeforeIsPostedOnceWhateverTheServerSays) {
    // statReply scripts the answer to STAT, and postReply the answer at the end of the article.
    // posts is the number of articles the server must receive.
    struct Case {
        const char* what;
        const char* statReply; // nullptr: the built-in behaviour
        const char* postReply;
        std::size_t posts;
    };
    const std::string sentId = "<sent.before@zandrel.example.org>";
    for (const Case& c : {
             // 223 means the server already has the Message-ID. Nothing is sent, yet the reply
             // counts as posted.
             Case{"the server has it", "223 0 <sent.before@zandrel.example.org>\r\n", nullptr, 0},
             Case{"the server lacks it", nullptr, nullptr, 1},
             Case{"STAT unknown, the posting a duplicate", "500 What?\r\n", "441 435 Duplicate\r\n",
                  1},
         }) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh server so its scripting and received articles do not mix. The
        // fixture's connection is replaced to point at it.
        ScriptedNewsServer news;
        if (c.statReply)
            news.Reply("STAT", c.statReply);
        if (c.postReply)
            news.Reply(ScriptedNewsServer::EndOfArticle, c.postReply);
        settings.NntpPort = news.Port();
        connection = std::make_unique<NewsConnection>(settings, view);
        connection->ConnectAndWait();
        ReplyPacketBuilder packet("MYBBS");
        packet.Add(First);
        WritePacket(packet);
        // The journal names this exact archive by its digest and marks First as being sent under
        // sentId. The run must therefore treat First as possibly already delivered.
        TempWorkDirectory::Write(Journal(),
                                 "PACKET " + FileDigest(Archive()) + "\nSENDING " +
                                     ContentDigest(ReplyPacketBuilder::ReplyRecords(First)) +
                                     "-1 " + sentId + "\n");

        const PostingSummary summary = Run();
        EXPECT_EQ(summary.Posted, 1);
        EXPECT_EQ(summary.NotPosted, 0);
        // Once every reply is settled, both the archive and the journal are removed.
        EXPECT_FALSE(fs::exists(Archive()));
        EXPECT_FALSE(fs::exists(Journal()));
        const std::vector<std::string> posted = news.PostedArticles();
        ASSERT_EQ(posted.size(), c.posts);
        if (!posted.empty()) {
            EXPECT_THAT(posted[0], HasSubstr("Message-ID: " + sentId));
        }
        connection->DisconnectAndWait();
    }
}

// A reply continues the thread of the message it answers, carries the whole
// subject the reader could only cut, and its characters arrive as UTF-8.
TEST_F(PostingRunTest, RepliesCarryTheirThreadTheirWholeSubjectAndTheirCharacters) {
    // "\xC3\xA9" is é in UTF-8. The stored subject is longer than the 25 characters the reader's
    // subject field can hold.
    const std::string parentSubject = "A subject about caf\xC3\xA9 that is rather long";
    ThreadStore threads(dir.File("THREADS.DAT"));
    // Stores the parent under conference 1 and message 42, with its own ID, its thread root and
    // its subject. The drafts refer to it by "42".
    threads.Remember(1, 42, "<parent@x>", "<root@x>", QDate::currentDate(), parentSubject);
    // As a reader of a code page 437 packet writes them: the subject field
    // cut to 25 characters, "é" as 0x82, a long subject as a line on top.
    const std::string cut = std::string("Re: A subject about caf\x82 that").substr(0, 25);
    struct Case {
        const char* what;
        ReplyDraft draft;
        std::vector<std::string> headers; // each somewhere in the posted headers
        std::string body;
    };
    // The reader puts a subject too long for its field on the first body line, followed by an
    // empty line. The expected body "Text\r\n" shows both lines are taken out of the posted body.
    const std::string longSubject = "Subject: A subject of sixty characters, longer than the field";
    const Case cases[] = {
        {"a reply with a cut subject",
         {1, "John Doe", cut, "All", "Quoting you\nMerci, caf\x82", "", "42"},
         {"References: <root@x> <parent@x>\r\n", "=?UTF-8?Q?caf=C3=A9?=",
          "Content-Type: text/plain; charset=UTF-8\r\n", "Content-Transfer-Encoding: 8bit\r\n"},
         "Quoting you\r\nMerci, caf\xC3\xA9\r\n"},
        {"a subject on the reader's line",
         {1, "John Doe", longSubject.substr(9, 25), "All", longSubject + "\n\nText", "", ""},
         {"Subject: A subject of sixty characters, longer than the field\r\n"},
         "Text\r\n"},
        {"a reference not known here",
         {1, "John Doe", "Unknown", "All", "Text", "", "77"},
         {"Subject: Unknown\r\n"},
         "Text\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReplyPacketBuilder packet("MYBBS");
        packet.Add(c.draft);
        WritePacket(packet);
        const std::size_t before = server.PostedArticles().size();
        // Called directly to pass the thread store, which Run() does not.
        const PostingSummary summary = PostReplies(*connection, table, settings, Temp(), Journal(),
                                                   log, progress, unzip, zip, ids, &threads);
        EXPECT_EQ(summary.Posted, 1);
        const auto posted = Posted();
        ASSERT_EQ(posted.size(), before + 1);
        for (const std::string& header : c.headers)
            EXPECT_THAT(posted.back().Headers + "\r\n", HasSubstr(header));
        EXPECT_EQ(posted.back().Body, c.body);
        if (std::string(c.what) == "a reference not known here") {
            EXPECT_THAT(posted.back().Headers, Not(HasSubstr("References")));
            // A reference to a message the store does not hold is not an error. The reply goes out
            // without References and the log mentions the unknown number.
            EXPECT_THAT(log.lines, Contains(HasSubstr("# 77) is not known here")));
        }
        if (std::string(c.what) == "a reply with a cut subject") {
            std::string headers = posted.back().Headers + "\r\n";
            // Long encoded subjects may be folded over several lines. Joining each CR LF plus
            // space back into one space gives the whole encoded Subject value to decode.
            for (auto fold = headers.find("\r\n "); fold != std::string::npos;
                 fold = headers.find("\r\n "))
                headers.replace(fold, 3, " ");
            const auto at = headers.find("Subject: ") + 9;
            const std::string subject = headers.substr(at, headers.find("\r\n", at) - at);
            EXPECT_EQ(mime::DecodeArticle({{"Subject", subject}}, "x").Subject,
                      "Re: " + parentSubject);
        }
    }
}

// What an extended reader adds to its replies: a HEADERS.DAT section per
// reply (keyed by the reply's offset in the message file), TODOOR.EXT
// requests and control messages. A reply that stays keeps its section,
// under the offset it has in the kept file.
TEST_F(PostingRunTest, TheReadersHeadersAndRequestsAreCarriedOut) {
    // The whole subject is longer than the 25 characters of the header field. The reader supplies
    // it through HEADERS.DAT.
    const std::string wholeSubject = "Re: A subject longer than any QWK header field holds";
    const ReplyDraft threaded{1, "Ann", wholeSubject.substr(0, 25), "All", "Text", "", ""};
    // Addressed to "ZANDREL" with the command as its subject, this is a control message. It
    // changes the table and is never posted.
    const ReplyDraft control{2, "Ann", "DROP", "ZANDREL", "Drop this conference", "", ""};
    const ReplyDraft unqueued{7, "Ann", "Kept", "All", "No group", "", ""};
    ReplyPacketBuilder packet("MYBBS");
    packet.Add(threaded).Add(control).Add(unqueued);
    // The first reply starts right after the packet's first block. The unqueued reply starts after
    // the records of the two replies before it.
    const std::uint64_t keptAt = qwk::BlockSize +
                                 ReplyPacketBuilder::ReplyRecords(threaded).size() +
                                 ReplyPacketBuilder::ReplyRecords(control).size();
    std::vector<qwk::HeadersSection> sections{
        {qwk::BlockSize, {{"Subject", wholeSubject}, {"In-Reply-To", "<parent@x>"}}},
        {keptAt, {{"Subject", "Kept, with its section"}}}};
    ASSERT_TRUE(WriteZipArchive(
        Archive(), {{"MYBBS.MSG", packet.MessageFile()},
                    {"HEADERS.DAT", qwk::HeadersDatText(sections)},
                    {"todoor.ext", "AREA 1 a\r\nRESET 1 -5\r\nAREA 9 D\r\nFILE x.zip\r\n"}}));

    const PostingSummary summary = Run();
    EXPECT_EQ(summary.Posted, 1);
    const auto posted = Posted();
    ASSERT_EQ(posted.size(), 1u) << "a control message is never posted";
    EXPECT_THAT(posted[0].Headers + "\r\n", HasSubstr("Subject: " + wholeSubject + "\r\n"));
    EXPECT_THAT(posted[0].Headers + "\r\n", HasSubstr("References: <parent@x>\r\n"));

    EXPECT_THAT(summary.ConferenceChanges,
                ElementsAre(HasSubstr("Conference 1 (alt.first) is queued already"),
                            HasSubstr("Conference 1 (alt.first) read pointer set to -5"),
                            HasSubstr("Conference 9 is not queued"),
                            HasSubstr("Conference 2 (alt.second) dropped")));
    // After the drop, the group keeps its name but has conference -1, and the table is marked as
    // changed.
    EXPECT_EQ(table[1].LastRead, -5);
    EXPECT_EQ(table[2].Conference, -1);
    EXPECT_EQ(table[2].Name, "alt.second");
    EXPECT_TRUE(table.GroupsChanged);

    std::map<std::string, std::string> kept;
    for (auto& [name, bytes] : ReadZipArchive(Archive()))
        kept[name] = bytes;
    EXPECT_FALSE(kept.contains("todoor.ext")) << "carried out, not kept";
    // In the kept file the unqueued reply is the first one, so it sits right after the first
    // block. Its section must be rewritten under that offset.
    sections[1].Offset = qwk::BlockSize;
    EXPECT_EQ(qwk::ParseHeadersDat(kept["HEADERS.DAT"]),
              std::vector<qwk::HeadersSection>{sections[1]});
}

} // namespace

// The server files the article and then the 240 never comes: the reply stays
// in the packet, and the next run asks for its Message-ID instead of posting
// a second copy under a new one.
TEST_F(PostingRunTest, AReplyFiledWithoutAnAnswerIsNeverPostedTwice) {
    // Runs once with the connection dropped and once with the server silent at the end of First.
    // In both cases the server has already filed First.
    for (const bool drop : {true, false}) {
        SCOPED_TRACE(drop ? "the connection drops" : "the server goes silent");
        // Each pass starts without a journal, so the first run cannot find a reply marked as sent
        // from the previous pass.
        fs::remove(Journal());
        ScriptedNewsServer news;
        if (drop)
            news.Drop(ScriptedNewsServer::EndOfArticle, "", 1);
        else
            news.Silence(ScriptedNewsServer::EndOfArticle, 1);
        settings.NntpPort = news.Port();
        connection = std::make_unique<NewsConnection>(settings, view);
        // Shortens the wait for an answer, so the silent case gives up within the test.
        connection->NNTP1.SetReplyTimeout(300);
        connection->ConnectAndWait();
        ReplyPacketBuilder packet("MYBBS");
        packet.Add(First).Add(Second);
        WritePacket(packet);

        // The second goes out on a connection made again.
        const PostingSummary first = Run();
        EXPECT_EQ(first.Posted, 1);
        EXPECT_EQ(first.NotPosted, 1);
        // The server filed both articles, yet First counts as not posted because its answer never
        // came. The journal stays to remember its Message-ID.
        ASSERT_EQ(news.PostedArticles().size(), 2u);
        EXPECT_TRUE(fs::exists(Journal()));
        connection->DisconnectAndWait();

        connection = std::make_unique<NewsConnection>(settings, view);
        connection->ConnectAndWait();
        const PostingSummary second = Run();
        EXPECT_EQ(second.Posted, 1);
        EXPECT_EQ(second.NotPosted, 0);
        const auto posted = news.PostedArticles();
        ASSERT_EQ(posted.size(), 2u); // the first once, the second once
        EXPECT_THAT(posted[1], HasSubstr("Subject: Second"));
        // The second run asks STAT for First's recorded ID, learns the server has it, and sends
        // only nothing new. The server's count stays at two.
        EXPECT_THAT(news.Commands(), Contains(StartsWith("STAT <")));
        EXPECT_FALSE(fs::exists(Archive()));
        EXPECT_FALSE(fs::exists(Journal()));
        connection->DisconnectAndWait();
    }
}

// Private and password statuses go to the mbox file, public ones to the
// server; the set-aside reply leaves the packet and blocks nothing after it.
TEST_F(PostingRunTest, PrivateRepliesAreSetAsideNeverPosted) {
    const std::string publicStatuses = " -";
    const std::string privateStatuses = "+*~`%^!#$";
    // Every status byte is tried against the same packet: a reply with that status followed by
    // Second.
    for (const char status : publicStatuses + privateStatuses) {
        SCOPED_TRACE(std::string("status '") + status + "'");
        const bool isPrivate = privateStatuses.find(status) != std::string::npos;
        fs::remove(dir.File("WORK/private-replies.mbox"));
        std::string records = ReplyPacketBuilder::ReplyRecords(
            {1, "John Doe", "Just for you", "Jane Roe", "From the heart\nsecond line", ""});
        // The first byte of the reply's header is its status.
        records[0] = status;
        ReplyPacketBuilder packet("MYBBS");
        packet.AddRaw(records).Add(Second);
        WritePacket(packet);
        const std::size_t postedBefore = server.PostedArticles().size();

        const PostingSummary summary = Run();

        const auto posted = server.PostedArticles();
        // Second is always posted. The first reply is posted only with a public status.
        EXPECT_EQ(posted.size() - postedBefore, isPrivate ? 1u : 2u);
        EXPECT_THAT(posted.back(), HasSubstr("Subject: Second"));
        EXPECT_EQ(summary.SetAside, isPrivate ? 1 : 0);
        // A set-aside reply is not "not posted". It leaves the packet, which is why the archive is
        // deleted.
        EXPECT_EQ(summary.NotPosted, 0);
        EXPECT_FALSE(fs::exists(Archive()));
        const std::string mbox = TempWorkDirectory::Read(dir.File("WORK/private-replies.mbox"));
        if (!isPrivate) {
            EXPECT_EQ(mbox, "");
            EXPECT_EQ(SetAsideMessage(summary), "");
            continue;
        }
        EXPECT_THAT(mbox, StartsWith("From zandrel "));
        EXPECT_THAT(mbox, HasSubstr("\nTo: Jane Roe\n"));
        EXPECT_THAT(mbox, HasSubstr("\nSubject: Just for you\n"));
        // The body line starting with "From" gets a ">" in the mbox file, so it cannot be read as
        // the start of a new message.
        EXPECT_THAT(mbox, HasSubstr("\n\n>From the heart\nsecond line\n"));
        EXPECT_THAT(log.lines,
                    Contains("Conference 1 (alt.first), \"Just for you\": private reply set aside "
                             "in " +
                             dir.File("WORK/private-replies.mbox") +
                             ": Zandrel posts to newsgroups only"));
        EXPECT_THAT(SetAsideMessage(summary), StartsWith("1 private reply was set aside in "));
    }
}

// Each token is 32 lower-case hex digits. Across 1000 calls no two are equal.
TEST(MessageId, TwoRunsNeverShareOne) {
    std::set<std::string> tokens;
    for (int i = 0; i < 1000; ++i) {
        const std::string token = UniqueToken();
        EXPECT_EQ(token.size(), 32u); // 128 bits
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
        tokens.insert(token);
    }
    EXPECT_EQ(tokens.size(), 1000u);
}

// What the batch run says is left: a damaged rest counts as not posted, not
// as nothing.
TEST_F(PostingRunTest, TheRepliesLeftAreCountedWhenABlockCountLies) {
    // A count of 9 blocks reaches past the end of the file, so the reading ends after First. The
    // summary's message must say that the unread rest stays in the packet.
    ReplyDraft lying = Second;
    lying.BlockCountText = "9";
    ReplyPacketBuilder packet("MYBBS");
    packet.Add(First).Add(lying);
    WritePacket(packet);

    const PostingSummary summary = Run();

    EXPECT_EQ(summary.Posted, 1);
    EXPECT_EQ(RepliesLeftMessage(summary),
              "The message file cannot be read after 1 reply; the rest of it was not posted and "
              "stays in the reply packet.");
}
