// The long commands as a user sees them in the window, against the scripted
// news server: what a failure says, Cancel, and the summary at the end.
#include "qwk_format/message_file.h"
#include "shell/windows/log_window.h"
#include "shell/windows/main_window.h"
#include "shell/windows/progress_form.h"
#include "shell/windows/settings_dialog.h"
#include "shell/windows/small_dialogs.h"
#include "support/modal_answerer.h"
#include "support/reply_packet_builder.h"
#include "support/scripted_news_server.h"
#include "support/secondary_windows.h"
#include "support/temp_directory.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Windows = SecondaryWindowSet;

class RunWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<TForm1> Start(int port) {
        auto form = std::make_unique<TForm1>();
        form->SetSecondaryWindows(windows.All());
        form->settings.NntpServer = server.Host();
        form->settings.NntpPort = port;
        form->settings.QwkId = "ZGUI";
        return form;
    }
    std::size_t MessagesInPacket() {
        return qwk::CountMessages(dir.File("TEMP/MESSAGES.DAT")).value_or(0);
    }
    TempWorkDirectory dir;
    ScriptedNewsServer server;
    Windows windows;
};

std::string Article(int n) {
    return "From: a@example.org\r\nSubject: article " + std::to_string(n) + "\r\nMessage-ID: <" +
           std::to_string(n) + "@example.org>\r\n\r\nText " + std::to_string(n) + "\r\n";
}

TEST_F(RunWindowTest, RefusedConnectionIsSaidWithHostAndPort) {
    const int port = ScriptedNewsServer::UnusedPort();
    auto form = Start(port);
    ModalAnswerer answer(ModalAnswerer::Click(QMessageBox::Ok));
    form->Connect1->trigger();
    ASSERT_EQ(answer.Texts().size(), 1);
    EXPECT_TRUE(answer.Texts().front().startsWith(
        QString("Could not connect to 127.0.0.1 port %1: ").arg(port)))
        << answer.Texts().front().toStdString();
    EXPECT_EQ(form->ConnectionIndicator->text(), "Not connected");
}

// Cancel stops the run at once, also while the server keeps an article
// (and the commands sent after it) waiting; the next run takes the rest, and
// the packet then holds every article once. Each summary counts what the
// packet got.
TEST_F(RunWindowTest, CancelStopsGetArticlesAndTheNextRunDeliversTheRestOnce) {
    for (int n = 1; n <= 5; ++n)
        server.AddArticle("misc.test", n, Article(n));
    server.Stall("ARTICLE 3", 1);
    for (int n = 1; n <= 3; ++n)
        server.AddArticle("alt.test", n, Article(10 + n));
    TempWorkDirectory::Write(dir.File("GROUPS.DAT"), "misc.test 1 0\r\nalt.test 2 0\r\n");
    auto form = Start(server.Port());
    form->Connect1->trigger();
    ASSERT_TRUE(form->GetArticles1->isEnabled());

    QTimer canceller;
    QElapsedTimer sinceCancel;
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        if (!sinceCancel.isValid() &&
            windows.form6.CountsLabel->text().contains("article 3 of 5")) {
            windows.form6.CancelButton->click();
            sinceCancel.start();
        }
    });
    canceller.start(0);
    std::size_t first = 0;
    {
        ModalAnswerer answer(ModalAnswerer::Click(QMessageBox::Ok));
        form->GetArticles1->trigger();
        EXPECT_LT(sinceCancel.elapsed(), 1000);
        canceller.stop();
        ASSERT_EQ(answer.Texts().size(), 1);
        first = MessagesInPacket();
        EXPECT_EQ(first, 2u);
        const std::string packet = dir.File("WORK") + "/ZGUI.QWK";
        EXPECT_EQ(answer.Texts().front().toStdString(),
                  std::to_string(first) + (first == 1 ? " article" : " articles") +
                      " from 1 group added to " + packet +
                      ".\nStopped by Cancel; the rest waits for the next run.");
    }
    EXPECT_FALSE(windows.form6.isVisible());
    EXPECT_TRUE(windows.form6.Text().contains("Stopped by Cancel"));
    // The connection was closed rather than drained.
    form->Connect1->trigger();
    {
        ModalAnswerer answer(ModalAnswerer::Click(QMessageBox::Ok));
        form->GetArticles1->trigger();
        ASSERT_EQ(answer.Texts().size(), 1);
        // The rest, in a packet beside the one not collected yet.
        EXPECT_EQ(first + MessagesInPacket(), 8u);
        EXPECT_TRUE(answer.Texts().front().endsWith(
            " from 2 groups added to " + QString::fromStdString(dir.File("WORK")) + "/ZGUI.QW1."))
            << answer.Texts().front().toStdString();
    }
    {
        ModalAnswerer answer(ModalAnswerer::Click(QMessageBox::Ok));
        form->GetArticles1->trigger();
        EXPECT_EQ(answer.Texts(), QStringList{"No new articles; the packet " +
                                              QString::fromStdString(dir.File("WORK")) +
                                              "/ZGUI.QW1 is unchanged."});
    }
    // Every article once, across the two packets.
    std::size_t messages = 0;
    for (const char* packet : {"WORK/ZGUI.QWK", "WORK/ZGUI.QW1"})
        for (const auto& [name, bytes] : ReadZipArchive(dir.File(packet)))
            if (name == "MESSAGES.DAT") {
                TempWorkDirectory::Write(dir.File("COUNTED.DAT"), bytes);
                messages += qwk::CountMessages(dir.File("COUNTED.DAT")).value_or(0);
            }
    EXPECT_EQ(messages, 8u);
}

// Get Articles connects when it needs to: never connected, and after the
// server closed the idle connection, whether or not the window has seen the
// close yet. Each time the summary is the only box.
TEST_F(RunWindowTest, GetArticlesConnectsWhenThereIsNoLiveConnection) {
    TempWorkDirectory::Write(dir.File("GROUPS.DAT"), "misc.test 1 0\r\n");
    auto form = Start(server.Port());
    EXPECT_EQ(form->ConnectionIndicator->text(), "Not connected");
    const char* const cases[] = {"never connected", "closed while idle, seen",
                                 "closed while idle, not yet seen"};
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(cases[n - 1]);
        server.AddArticle("misc.test", n, Article(n));
        if (n > 1) {
            ASSERT_EQ(form->ConnectionIndicator->text(), "Connected to 127.0.0.1");
            server.CloseConnections();
        }
        if (n == 2) {
            QElapsedTimer waited;
            waited.start();
            while (form->ConnectionIndicator->text() != "Not connected" && waited.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            ASSERT_EQ(form->ConnectionIndicator->text(), "Not connected");
        }
        ASSERT_TRUE(form->GetArticles1->isEnabled());
        ModalAnswerer answer(ModalAnswerer::Click(QMessageBox::Ok));
        form->GetArticles1->trigger();
        ASSERT_EQ(answer.Texts().size(), 1);
        EXPECT_TRUE(answer.Texts().front().startsWith("1 article from 1 group added to "))
            << answer.Texts().front().toStdString();
        // The packet before was not collected: this one holds the new article.
        EXPECT_EQ(MessagesInPacket(), 1u);
    }
    EXPECT_EQ(server.Connections(), 3);
}

TEST_F(RunWindowTest, MissingWorkDirectoryIsAnErrorNotASummary) {
    server.AddArticle("misc.test", 1, Article(1));
    TempWorkDirectory::Write(dir.File("GROUPS.DAT"), "misc.test 1 0\r\n");
    auto form = Start(server.Port());
    form->settings.WorkDirectory = dir.File("GONE");
    form->Connect1->trigger();
    ModalAnswerer answer(ModalAnswerer::Click(QMessageBox::Ok));
    form->GetArticles1->trigger();
    ASSERT_EQ(answer.Texts().size(), 1);
    EXPECT_TRUE(answer.Texts().front().contains("is missing or cannot be written"));
    EXPECT_EQ(form->Groups[0].LastRead, 0);
}

TEST_F(RunWindowTest, PostArticlesWithoutAReplyPacketSaysSo) {
    auto form = Start(server.Port());
    form->Connect1->trigger();
    ModalAnswerer answer(ModalAnswerer::Click(QMessageBox::Ok));
    form->PostArticles1->trigger();
    EXPECT_EQ(answer.Texts(),
              QStringList{QString::fromStdString("No reply packet ZGUI.REP in " + dir.File("WORK") +
                                                 "; nothing to post.")});
}

// A refusal is a log line with the server's answer; the summary counts it
// and names where the reply is kept.
TEST_F(RunWindowTest, RefusedReplyIsLoggedAndCountedInTheSummary) {
    server.AddGroup("misc.test");
    server.Reply(ScriptedNewsServer::EndOfArticle, "441 Posting refused: no thanks\r\n", 1);
    TempWorkDirectory::Write(dir.File("GROUPS.DAT"), "misc.test 1 0\r\n");
    ReplyPacketBuilder packet("ZGUI");
    for (int n = 1; n <= 3; ++n)
        packet.Add({1, "Me", "Reply " + std::to_string(n), "All", "Text", "", ""});
    packet.Add({9, "Me", "To nowhere", "All", "Text", "", ""});
    auto form = Start(server.Port());
    ASSERT_TRUE(WriteZipArchive(dir.File("WORK/ZGUI.REP"), {{"ZGUI.MSG", packet.MessageFile()}}));
    form->settings.Domain = "example.org";
    form->Connect1->trigger();
    ModalAnswerer answer(ModalAnswerer::Click(QMessageBox::Ok));
    form->PostArticles1->trigger();
    ASSERT_EQ(answer.Texts().size(), 1);
    EXPECT_EQ(answer.Texts().front(), "2 replies posted, 1 refused, 1 not sent (kept in ZGUI.REP)."
                                      "\nRefused in misc.test: 441 Posting refused: no thanks"
                                      "\nView > Log shows the server's answers.");
    EXPECT_EQ(server.PostedArticles().size(), 3u); // the refused one arrived too
    const QString log = windows.form6.Text();
    EXPECT_TRUE(log.contains("Article not posted. 441 Posting refused: no thanks"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("Conference 9 is not queued as any newsgroup; the reply is kept."));
}

// Articles that carry the user's own Organization are left out of the
// packet; the summary counts them and says why, so a reply does not seem lost.
TEST_F(RunWindowTest, OwnArticlesLeftOutAreCountedInTheSummary) {
    server.AddArticle("misc.test", 1, Article(1));
    for (int n = 2; n <= 3; ++n)
        server.AddArticle("misc.test", n,
                          "From: me@example.org\r\nOrganization: Home Base\r\nSubject: mine " +
                              std::to_string(n) + "\r\nMessage-ID: <own" + std::to_string(n) +
                              "@example.org>\r\n\r\nMine\r\n");
    TempWorkDirectory::Write(dir.File("GROUPS.DAT"), "misc.test 1 0\r\n");
    auto form = Start(server.Port());
    form->settings.Organization = "Home Base";
    form->Connect1->trigger();
    ModalAnswerer answer(ModalAnswerer::Click(QMessageBox::Ok));
    form->GetArticles1->trigger();
    ASSERT_EQ(answer.Texts().size(), 1);
    EXPECT_EQ(answer.Texts().front().toStdString(),
              "1 article from 1 group added to " + dir.File("WORK") +
                  "/ZGUI.QWK.\n2 of your own articles not added: Organization matches.");
}

// Closing the main window during a run asks; Yes stops the run at its next
// safe point, as Cancel does, and the window closes without a summary. No
// lets the run go on to its end.
TEST_F(RunWindowTest, ClosingDuringARunAsksAndOnYesStopsAndQuits) {
    for (const bool stop : {false, true}) {
        for (int n = 1; n <= 5; ++n)
            server.AddArticle(stop ? "alt.stop" : "alt.go", n, Article(n));
        TempWorkDirectory::Write(dir.File("GROUPS.DAT"),
                                 stop ? "alt.stop 1 0\r\n" : "alt.go 1 0\r\n");
        auto form = Start(server.Port());
        form->show();
        form->Connect1->trigger();
        QTimer closer;
        bool asked = false;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            const QString counts = windows.form6.CountsLabel->text();
            if (!asked && counts.contains("article ") && !counts.contains("article 5 of 5")) {
                asked = true;
                form->close();
            }
        });
        closer.start(0);
        ModalAnswerer answer(ModalAnswerer::Click(stop ? QMessageBox::Yes : QMessageBox::No));
        form->GetArticles1->trigger();
        closer.stop();
        ASSERT_TRUE(asked);
        ASSERT_GE(answer.Texts().size(), 1);
        EXPECT_EQ(answer.Texts().front(), "A run is in progress. Stop it and quit?");
        if (stop) {
            EXPECT_EQ(answer.Texts().size(), 1); // no summary after it
            EXPECT_FALSE(form->isVisible());
            EXPECT_LT(MessagesInPacket(), 5u);
            EXPECT_TRUE(windows.form6.Text().contains("Stopped by Cancel"));
        } else {
            EXPECT_EQ(answer.Texts().size(), 2); // the summary
            EXPECT_TRUE(form->isVisible());
            EXPECT_EQ(MessagesInPacket(), 5u);
        }
        form->hide();
    }
}

} // namespace
