// How much a run takes from the local news server (scripts/newsd): the first
// fetch of a newly queued group, the per-run cap, catch up, and the kill
// rules, with a wire log of what was asked for.
#include "core/groups_file.h"
#include "qwk/group_plan.h"
#include "session/session.h"
#include "support/blocking_nntp_client.h"
#include "support/latency_proxy.h"
#include "support/local_news_server.h"
#include "support/recording_views.h"
#include "support/temp_directory.h"

#include "qwk_format/messages_dat_test_reader.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <algorithm>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class VolumeViews : public SessionViews {
public:
    void SetStatusText(const std::string&) override {}
    void ConnectionStateChanged(bool, const std::string&) override {}
    void GroupRowChanged(std::size_t) override {}
    RunLog& Log() override { return log; }
    ProgressView& Progress() override { return progress; }
    void ShowError(const std::string& text) override { errors.push_back(text); }

    RecordingLog log;
    RecordingProgress progress;
    std::vector<std::string> errors;
};

std::string UniqueName(const std::string& stem) {
    return "zandrel.test.volume." + stem + "." + std::to_string(::getpid()) + "x" +
           std::to_string(QDateTime::currentMSecsSinceEpoch());
}

// The article numbers of the ARTICLE commands in a wire log.
std::set<std::int32_t> ArticlesAskedFor(const std::string& clientBytes) {
    std::set<std::int32_t> numbers;
    std::size_t at = 0;
    while ((at = clientBytes.find("ARTICLE ", at)) != std::string::npos) {
        at += 8;
        numbers.insert(std::atoi(clientBytes.c_str() + at));
    }
    return numbers;
}

class ArticleVolumeE2E : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(poster.connect("127.0.0.1", NewsdPort())) << "no news server: scripts/newsd";
        ASSERT_GT(proxy.Port(), 0);
        fs::create_directories(dir.File("WORK"));
        TempWorkDirectory::Write(dir.File("ZANDREL.INI"),
                                 "[NNTP]\r\nNNTP Server=127.0.0.1\r\nNNTP Remote Port=" +
                                     std::to_string(proxy.Port()) + "\r\n[Qwk]\r\nQwk ID=VOL\r\n");
    }

    // Opens the session on the start directory as it now is.
    void Open(const std::string& groupsDat) {
        TempWorkDirectory::Write(dir.File("GROUPS.DAT"), groupsDat);
        OpeningNotices notices;
        session = std::make_unique<Session>(views);
        session->Open(dir.Path(), notices);
        ASSERT_TRUE(notices.Lines.empty()) << notices.Text();
    }

    qwk::RetrievalSummary Run() {
        EXPECT_TRUE(session->Connection->ConnectAndWait());
        qwk::RetrievalSummary summary = session->RetrievalRun();
        session->Connection->DisconnectAndWait();
        return summary;
    }

    std::vector<std::string> PacketSubjects() {
        const ReadBackPacket packet = ReadMessagesDat(dir.File("TEMP/MESSAGES.DAT"));
        std::vector<std::string> subjects;
        for (const auto& message : packet.messages)
            subjects.push_back(message.Field(qwk::header::Subject));
        return subjects;
    }

    BlockingNntpClient poster;
    LatencyProxy proxy{"127.0.0.1", NewsdPort(), std::chrono::milliseconds(0)};
    TempWorkDirectory dir{false};
    VolumeViews views;
    std::unique_ptr<Session> session;
};

// Scaled down from the 20,000 of a real text group: the first fetch only
// looks at the group's numbers, so the count beyond 200 changes nothing.
TEST_F(ArticleVolumeE2E, FirstFetchThenTheCapThenCatchUp) {
    const std::string group = UniqueName("cap");
    ASSERT_TRUE(NewsdSucceeds("fill " + group + " 2000"));
    Open(group + " -1 0\r\n");
    ASSERT_TRUE(
        SetQueued(session->Groups, 0, true, qwk::FirstFetchLastRead(session->settings.FirstFetch)));

    const qwk::RetrievalSummary first = Run();
    const auto range = poster.group(group);
    ASSERT_TRUE(range);
    EXPECT_EQ(first.ArticlesAdded, 200);
    EXPECT_EQ(session->Groups[0].LastRead, range->last);
    ASSERT_EQ(first.Groups.size(), 1u);
    EXPECT_EQ(first.Groups[0].SkippedByFirstFetch, 1800);
    EXPECT_EQ(PacketSubjects().front(), "Test article 1801 of 2000");

    // 500 new, a cap of 100: the newest 100, LastRead at the last.
    ASSERT_TRUE(NewsdSucceeds("fill " + group + " 500"));
    session->settings.ArticlesPerRun = 100;
    const qwk::RetrievalSummary capped = Run();
    const auto after = poster.group(group);
    ASSERT_TRUE(after);
    EXPECT_EQ(capped.ArticlesAdded, 100);
    EXPECT_EQ(capped.Groups.at(0).SkippedByCap, 400);
    EXPECT_EQ(session->Groups[0].LastRead, after->last);
    // The first packet was not collected: this run's articles alone are new.
    EXPECT_EQ(PacketSubjects().at(0), "Test article 401 of 500");
    EXPECT_NE(RetrievalResultText(capped).find("400 older skipped by the per-run cap"),
              std::string::npos);

    // Catch up: LastRead to the server's last, in GROUPS.DAT too.
    ASSERT_TRUE(NewsdSucceeds("fill " + group + " 30"));
    ASSERT_TRUE(session->Connection->ConnectAndWait());
    session->CatchUp({0});
    session->Connection->DisconnectAndWait();
    const auto caught = poster.group(group);
    ASSERT_TRUE(caught);
    EXPECT_EQ(session->Groups[0].LastRead, caught->last);
    NewsGroupTable saved;
    ASSERT_TRUE(LoadGroups(saved, dir.Path()));
    EXPECT_EQ(saved[0].LastRead, caught->last);
    EXPECT_EQ(Run().ArticlesAdded, 0);
}

TEST_F(ArticleVolumeE2E, KillRulesKeepTheirArticlesOffTheWire) {
    const std::string group = UniqueName("kill");
    std::vector<std::string> others;
    ASSERT_TRUE(NewsdSucceeds("newgroup " + group));
    for (int i = 1; i <= 4; ++i) {
        std::string prefix(1, 'x'); // in pieces: GCC 12 misreads a literal plus a temporary
        prefix += std::to_string(i);
        others.push_back(UniqueName(prefix));
        ASSERT_TRUE(NewsdSucceeds("newgroup " + others.back()));
    }
    const std::string root = "<root." + std::to_string(::getpid()) + "@volume.invalid>";
    const std::string reply = "<reply." + std::to_string(::getpid()) + "@volume.invalid>";
    struct Posting {
        std::string subject, from, newsgroups, headers;
        bool kept;
    };
    const std::vector<Posting> postings = {
        {"kept 1", "Reader <reader@example.invalid>", group, "", true},
        {"spam 1", "Spammer <spam@junk.invalid>", group, "", false},
        {"crossposted to 5", "Reader <reader@example.invalid>",
         group + "," + others[0] + "," + others[1] + "," + others[2] + "," + others[3], "", false},
        {"crossposted to 3", "Reader <reader@example.invalid>",
         group + "," + others[0] + "," + others[1], "", true},
        {"thread root", "Reader <reader@example.invalid>", group, "Message-ID: " + root + "\r\n",
         false},
        {"Re: thread root", "Other <other@example.invalid>", group,
         "Message-ID: " + reply + "\r\nReferences: " + root + "\r\n", false},
        {"Re: thread root, deeper", "Third <third@example.invalid>", group,
         "References: " + root + " " + reply + "\r\n", false},
        {"spam 2", "SPAMMER <Spam@Junk.invalid>", group, "", false},
        {"kept 2", "Reader <reader@example.invalid>", group, "", true},
    };
    for (const Posting& p : postings) {
        const auto posted =
            poster.post("From: " + p.from + "\r\nNewsgroups: " + p.newsgroups +
                        "\r\nSubject: " + p.subject + "\r\n" + p.headers + "\r\nbody\r\n");
        ASSERT_TRUE(posted.ok) << posted.reason;
    }
    const auto range = poster.group(group);
    ASSERT_TRUE(range);
    ASSERT_EQ(range->count, static_cast<int>(postings.size()));

    TempWorkDirectory::Write(dir.File("KILL.TXT"),
                             "# the three kinds of rule\r\n"
                             "*  From  contains  spam@junk.invalid\r\n"
                             "zandrel.test.volume.kill.*  Crossposts  >  3\r\n"
                             "*  Thread  is  " +
                                 root +
                                 "\r\n"
                                 "nowhere.*  Subject  contains  kept\r\n");
    Open(group + " 1 0\r\n");
    const qwk::RetrievalSummary summary = Run();
    EXPECT_TRUE(views.errors.empty()) << views.errors.front();

    std::vector<std::string> kept;
    std::set<std::int32_t> keptNumbers;
    for (std::size_t i = 0; i < postings.size(); ++i)
        if (postings[i].kept) {
            kept.push_back(postings[i].subject);
            keptNumbers.insert(
                static_cast<std::int32_t>(range->first + static_cast<std::int64_t>(i)));
        }
    EXPECT_EQ(PacketSubjects(), kept);
    EXPECT_EQ(ArticlesAskedFor(proxy.ClientBytes()), keptNumbers);
    EXPECT_NE(proxy.ClientBytes().find("OVER " + std::to_string(range->first) + "-"),
              std::string::npos);
    ASSERT_EQ(summary.Groups.size(), 1u);
    EXPECT_EQ(summary.Groups[0].Killed, 6);
    EXPECT_EQ(session->Groups[0].LastRead, range->last);
}

} // namespace
