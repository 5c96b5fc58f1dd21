// The round trip a batch run makes, run by the session alone against the
// scripted news server: no window, and the exit status, the messages and the
// files as the program's batch run leaves them.
#include "session/session.h"

#include "support/recording_views.h"
#include "support/reply_packet_builder.h"
#include "support/scripted_news_server.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

// Stands in for the window. It passes status, connection and row changes to recorders and collects
// every error shown, in order.
class RecordingSessionViews : public SessionViews {
public:
    void SetStatusText(const std::string& text) override { connection.SetStatusText(text); }
    void ConnectionStateChanged(bool connected, const std::string& host) override {
        connection.ConnectionStateChanged(connected, host);
    }
    void GroupRowChanged(std::size_t index) override { rows.GroupRowChanged(index); }
    RunLog& Log() override { return log; }
    ProgressView& Progress() override { return progress; }
    void ShowError(const std::string& text) override { errors.push_back(text); }

    RecordingConnectionView connection;
    RecordingRows rows;
    // Every step's lines, as a batch run's log file holds them.
    struct WholeLog : RecordingLog {
        // Clear is ignored, so the log keeps the lines of earlier steps and a search can span the
        // whole run.
        void Clear() override {}
    } log;
    RecordingProgress progress;
    std::vector<std::string> errors;
};

struct RoundTripCase {
    const char* name;
    // Changes the server or the start directory before the run.
    std::function<void(ScriptedNewsServer&, TempWorkDirectory&)> arrange;
    BatchStatus status;
    // A part of the first message shown; none shown when empty.
    std::string firstError;
    // GROUPS.DAT after the run.
    std::string groups;
    // Whether WORK/MYBBS.QWK exists after the run.
    bool packetWritten;
    // True when the server received exactly one article and WORK/MYBBS.REP is gone. False when
    // none arrived and the file stays.
    bool replyPosted;
    BatchHalves halves = BatchHalves::Both;
};

// Lets gtest print a row by its name.
void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << c.name;
}

class SessionRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(SessionRoundTrip, EndsWithTheStatusAndFilesOfABatchRun) {
    const RoundTripCase& c = GetParam();
    ScriptedNewsServer server;
    for (int n = 1; n <= 2; ++n)
        server.AddArticle("g.a", n,
                          "From: a@example.org\r\nSubject: a\r\n\r\nbody a" + std::to_string(n) +
                              "\r\n");
    TempWorkDirectory dir(false);
    TempWorkDirectory::Write(
        dir.File("ZANDREL.INI"),
        "[NNTP]\r\nNNTP Server=127.0.0.1\r\nNNTP Remote Port=" + std::to_string(server.Port()) +
            "\r\n[Identity]\r\nDomain=example.org\r\n[Qwk]\r\nQwk ID=MYBBS\r\n");
    // The third field is the highest article number taken. The rows expect 2 after a full get, and
    // 1 when ARTICLE 2 is dropped.
    TempWorkDirectory::Write(dir.File("GROUPS.DAT"), "g.a 1 0\r\n");
    fs::create_directory(dir.File("WORK"));
    // One reply in conference 1, zipped as MYBBS.MSG inside the REP file named after the Qwk ID.
    ReplyPacketBuilder packet("MYBBS");
    packet.Add({1, "Ann", "One", "All", "reply from the session", ""});
    ASSERT_TRUE(WriteZipArchive(dir.File("WORK/MYBBS.REP"), {{"MYBBS.MSG", packet.MessageFile()}}));
    // Runs after the defaults are written, so a row can replace any of them.
    c.arrange(server, dir);

    RecordingSessionViews views;
    Session session(views);
    OpeningNotices notices;
    ASSERT_TRUE(session.Open(dir.Path(), notices));
    // The setup must raise no opening notice, and any that appears is printed.
    ASSERT_TRUE(notices.Lines.empty()) << notices.Text();
    // A 5-second reply timeout bounds each wait on the scripted server.
    session.Connection->NNTP1.SetReplyTimeout(5000);

    EXPECT_EQ(session.RunBatch(c.halves), c.status);
    if (c.firstError.empty())
        EXPECT_TRUE(views.errors.empty()) << views.errors.front();
    else if (views.errors.empty())
        ADD_FAILURE() << "nothing shown";
    else
        EXPECT_NE(views.errors.front().find(c.firstError), std::string::npos)
            << views.errors.front();
    EXPECT_EQ(fs::exists(dir.File("WORK/MYBBS.QWK")), c.packetWritten);
    EXPECT_EQ(TempWorkDirectory::Read(dir.File("GROUPS.DAT")), c.groups);
    EXPECT_EQ(server.PostedArticles().size(), c.replyPosted ? 1u : 0u);
    EXPECT_EQ(fs::exists(dir.File("WORK/MYBBS.REP")), !c.replyPosted);
    // Every row, the failing ones too, ends with the connection closed.
    EXPECT_TRUE(session.Connection->Disconnected());
}

const auto Unchanged = [](ScriptedNewsServer&, TempWorkDirectory&) {};

INSTANTIATE_TEST_SUITE_P(
    Statuses, SessionRoundTrip,
    testing::Values(
        RoundTripCase{"Done", Unchanged, BatchStatus::Done, "", "g.a 1 2\r\n", true, true},
        RoundTripCase{"GetOnly", Unchanged, BatchStatus::Done, "", "g.a 1 2\r\n", true, false,
                      BatchHalves::GetOnly},
        RoundTripCase{"PostOnly", Unchanged, BatchStatus::Done, "", "g.a 1 0\r\n", false, true,
                      BatchHalves::PostOnly},
        RoundTripCase{"CouldNotConnect",
                      [](ScriptedNewsServer& server, TempWorkDirectory&) {
                          // A 502 greeting refuses the connection, so nothing is fetched or posted
                          // and GROUPS.DAT stays as it was.
                          server.SetGreeting("502 You have no permission to talk");
                      },
                      BatchStatus::CouldNotConnect, "Could not connect to 127.0.0.1 port ",
                      "g.a 1 0\r\n", false, false},
        RoundTripCase{
            "ServerFailed",
            [](ScriptedNewsServer& server, TempWorkDirectory&) { server.Drop("ARTICLE 2"); },
            BatchStatus::ServerFailed, "Getting articles stopped", "g.a 1 1\r\n", true, true},
        RoundTripCase{"GroupsRefused",
                      [](ScriptedNewsServer&, TempWorkDirectory& dir) {
                          // A group the server does not have, listed before g.a. Its line is
                          // written back unchanged, while g.a is still taken and the reply is
                          // still posted.
                          TempWorkDirectory::Write(dir.File("GROUPS.DAT"),
                                                   "zt.gone 2 0\r\ng.a 1 0\r\n");
                      },
                      BatchStatus::GroupsRefused, "zt.gone: 411 No such newsgroup",
                      "zt.gone 2 0\r\ng.a 1 2\r\n", true, true},
        RoundTripCase{"RepliesLeft",
                      [](ScriptedNewsServer&, TempWorkDirectory& dir) {
                          // A REP that is not a zip archive cannot be read, so nothing is posted
                          // and the file stays; the first error names it.
                          TempWorkDirectory::Write(dir.File("WORK/MYBBS.REP"), "not an archive");
                      },
                      BatchStatus::RepliesLeft, "MYBBS.REP", "g.a 1 2\r\n", true, false}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// Articles that cannot be taken are skipped for good, each named, and the
// run connects again where taking one cost the connection: the rest of the
// group and every reply still go through in the same run.
TEST(SessionSkips, AnArticleThatCannotBeTakenIsSkippedAndTheRunGoesOn) {
    ScriptedNewsServer server;
    // Article 2 is a single 2 MB line, over the 1 MB limit named in the expected message.
    for (int n = 1; n <= 5; ++n)
        server.AddArticle(
            "zt.skip", n,
            "From: a@example.org\r\nSubject: s" + std::to_string(n) + "\r\n\r\n" +
                (n == 2 ? std::string(2 * 1024 * 1024, 'x') : "Text " + std::to_string(n)) +
                "\r\n");
    // Article 4 starts to arrive and then stops, so the reply timeout ends it and the run must
    // connect again.
    server.Stall("ARTICLE 4", "220 4 <4@scripted>\r\nSubject: four\r\n\r\nIt begins\r\n");
    TempWorkDirectory dir(false);
    TempWorkDirectory::Write(dir.File("ZANDREL.INI"),
                             "[NNTP]\r\nNNTP Server=127.0.0.1\r\nNNTP Remote Port=" +
                                 std::to_string(server.Port()) + "\r\n[Qwk]\r\nQwk ID=MYBBS\r\n");
    TempWorkDirectory::Write(dir.File("GROUPS.DAT"), "zt.skip 1 0\r\n");
    fs::create_directory(dir.File("WORK"));
    ReplyPacketBuilder packet("MYBBS");
    packet.Add({1, "Ann", "One", "All", "first reply", ""});
    packet.Add({1, "Ann", "Two", "All", "second reply", ""});
    ASSERT_TRUE(WriteZipArchive(dir.File("WORK/MYBBS.REP"), {{"MYBBS.MSG", packet.MessageFile()}}));

    RecordingSessionViews views;
    Session session(views);
    OpeningNotices notices;
    ASSERT_TRUE(session.Open(dir.Path(), notices));
    // Long enough that a loaded machine is not taken for the stalled reply.
    session.Connection->NNTP1.SetReplyTimeout(3000);

    // The run ends with ArticlesSkipped even though everything else went through.
    EXPECT_EQ(session.RunBatch(), BatchStatus::ArticlesSkipped);
    ASSERT_EQ(views.errors.size(), 1u);
    // A single message lists both skips, each with its number, group and reason.
    EXPECT_NE(views.errors[0].find("2 articles skipped:\n    # 2 of zt.skip: The article has a "
                                   "line longer than 1 MB\n    # 4 of zt.skip: "),
              std::string::npos)
        << views.errors[0];
    // For each skipped article, its "Retrieving" line must be followed somewhere later by an
    // indented "Skipped: " reason.
    for (const char* skipped : {"# 2", "# 4"}) {
        const auto logged = std::find(views.log.lines.begin(), views.log.lines.end(),
                                      std::string("    Retrieving article ") + skipped);
        ASSERT_NE(logged, views.log.lines.end()) << skipped;
        const auto reason = std::find_if(logged, views.log.lines.end(), [](const std::string& l) {
            return l.rfind("        Skipped: ", 0) == 0;
        });
        EXPECT_NE(reason, views.log.lines.end()) << skipped;
    }
    std::string messages;
    for (const auto& [name, contents] : ReadZipArchive(dir.File("WORK/MYBBS.QWK")))
        if (name == "MESSAGES.DAT")
            messages = contents;
    for (const char* text : {"Text 1", "Text 3", "Text 5"})
        EXPECT_NE(messages.find(text), std::string::npos) << text;
    // Nothing of the skipped articles reaches the packet, not even the start of article 4 that did
    // arrive.
    for (const char* text : {"xxxx", "It begins"})
        EXPECT_EQ(messages.find(text), std::string::npos) << text;
    // The pointer moves past both skipped articles to 5, so they are not asked for again.
    EXPECT_EQ(TempWorkDirectory::Read(dir.File("GROUPS.DAT")), "zt.skip 1 5\r\n");
    // Both replies are posted after the reconnection.
    EXPECT_EQ(server.PostedArticles().size(), 2u);
    EXPECT_FALSE(fs::exists(dir.File("WORK/MYBBS.REP")));
}

// GROUPS.DAT cannot be saved after the packet is in place, and the reader
// collects the packet: the pointers kept beside GROUPS.DAT stop the next
// run from delivering its articles again.
TEST(SessionReadPointers, ACollectedPacketIsNeverDeliveredAgain) {
    ScriptedNewsServer server;
    for (int n = 1; n <= 3; ++n)
        server.AddArticle("g.a", n, "From: a@example.org\r\nSubject: a\r\n\r\nbody\r\n");
    TempWorkDirectory dir(false);
    TempWorkDirectory::Write(dir.File("ZANDREL.INI"),
                             "[NNTP]\r\nNNTP Server=127.0.0.1\r\nNNTP Remote Port=" +
                                 std::to_string(server.Port()) + "\r\n[Qwk]\r\nQwk ID=MYBBS\r\n");
    TempWorkDirectory::Write(dir.File("GROUPS.DAT"), "g.a 1 0\r\n");
    // Counts the ARTICLE commands the server has received, across both runs.
    const auto articlesAsked = [&] {
        const auto commands = server.Commands();
        return std::count_if(commands.begin(), commands.end(),
                             [](const std::string& c) { return c.rfind("ARTICLE", 0) == 0; });
    };
    {
        RecordingSessionViews views;
        Session session(views);
        OpeningNotices notices;
        ASSERT_TRUE(session.Open(dir.Path(), notices));
        // A directory in its place: GROUPS.DAT cannot be replaced.
        fs::remove(dir.File("GROUPS.DAT"));
        // Replaced after Open, so the settings load normally and only the later save of GROUPS.DAT
        // fails.
        fs::create_directory(dir.File("GROUPS.DAT"));
        EXPECT_EQ(session.RunBatch(), BatchStatus::PacketNotWritten);
        ASSERT_TRUE(fs::exists(dir.File("WORK/MYBBS.QWK")));
    }
    // The first run fetched all three articles.
    EXPECT_EQ(articlesAsked(), 3);
    fs::remove(dir.File("WORK/MYBBS.QWK")); // collected
    fs::remove(dir.File("GROUPS.DAT"));
    // GROUPS.DAT goes back to its old pointer 0, as if its save had never happened.
    TempWorkDirectory::Write(dir.File("GROUPS.DAT"), "g.a 1 0\r\n");
    {
        RecordingSessionViews views;
        Session session(views);
        OpeningNotices notices;
        ASSERT_TRUE(session.Open(dir.Path(), notices));
        EXPECT_EQ(session.RunBatch(), BatchStatus::Done)
            << (views.errors.empty() ? "" : views.errors.front());
    }
    // No new ARTICLE commands: the pointers kept from the first run already covered articles 1 to
    // 3.
    EXPECT_EQ(articlesAsked(), 3);
    EXPECT_FALSE(fs::exists(dir.File("WORK/MYBBS.QWK")));
    // The second run writes the kept pointer into GROUPS.DAT.
    EXPECT_EQ(TempWorkDirectory::Read(dir.File("GROUPS.DAT")), "g.a 1 3\r\n");
    // Once GROUPS.DAT is saved, no LASTREAD.DAT is left behind.
    EXPECT_FALSE(fs::exists(dir.File("LASTREAD.DAT")));
}

} // namespace
