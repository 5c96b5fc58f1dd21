// The round trip a batch run makes, run by the session alone against the
// scripted news server: no window, and the exit status, the messages and the
// files as the program's batch run leaves them.
#include "session/session.h"

#include "support/recording_views.h"
#include "support/reply_packet_builder.h"
#include "support/scripted_news_server.h"
#include "support/temp_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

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
    RecordingLog log;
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
    bool packetWritten;
    bool replyPosted;
    BatchHalves halves = BatchHalves::Both;
};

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
    TempWorkDirectory::Write(dir.File("GROUPS.DAT"), "g.a 1 0\r\n");
    fs::create_directory(dir.File("WORK"));
    ReplyPacketBuilder packet("MYBBS");
    packet.Add({1, "Ann", "One", "All", "reply from the session", ""});
    ASSERT_TRUE(WriteZipArchive(dir.File("WORK/MYBBS.REP"), {{"MYBBS.MSG", packet.MessageFile()}}));
    c.arrange(server, dir);

    RecordingSessionViews views;
    Session session(views);
    OpeningNotices notices;
    ASSERT_TRUE(session.Open(dir.Path(), notices));
    ASSERT_TRUE(notices.Lines.empty()) << notices.Text();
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
                          server.SetGreeting("502 You have no permission to talk");
                      },
                      BatchStatus::CouldNotConnect, "Could not connect to 127.0.0.1 port ",
                      "g.a 1 0\r\n", false, false},
        RoundTripCase{
            "ServerFailed",
            [](ScriptedNewsServer& server, TempWorkDirectory&) { server.Drop("ARTICLE 2"); },
            BatchStatus::ServerFailed, "Getting articles stopped", "g.a 1 1\r\n", true, false},
        RoundTripCase{"RepliesLeft",
                      [](ScriptedNewsServer&, TempWorkDirectory& dir) {
                          TempWorkDirectory::Write(dir.File("WORK/MYBBS.REP"), "not an archive");
                      },
                      BatchStatus::RepliesLeft, "MYBBS.REP", "g.a 1 2\r\n", true, false}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

} // namespace
