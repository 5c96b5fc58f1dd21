// The program's side of the connection: status texts, enabling sets, the
// transfer state and the waiting model, against the scripted server.
#include "nntp/news_connection.h"
#include "support/recording_views.h"
#include "support/scripted_news_server.h"

#include "run_interruption.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

class NewsConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.NntpServer = server.Host();
        settings.NntpPort = server.Port();
        settings.NntpUserId = "reader";
        settings.NntpPassword = "secret";
        connection.NNTP1.SetReplyTimeout(2000);
    }

    void Connect() {
        connection.ConnectAndWait();
        ASSERT_EQ(connection.NNTP1.State(), nntpConnected);
        view.texts.clear();
        view.states.clear();
    }

    ScriptedNewsServer server;
    Settings settings;
    RecordingConnectionView view;
    NewsConnection connection{settings, view};
};

TEST_F(NewsConnectionTest, ConnectingAndDisconnectingShowTheStatesAndSwitchTheCommands) {
    EXPECT_TRUE(connection.ConnectAndWait());
    EXPECT_EQ(view.texts, (Texts{"Resolving host: 127.0.0.1", "Host resolved",
                                 "Connecting to: 127.0.0.1", "Connected to: 127.0.0.1"}));
    EXPECT_EQ(view.states, (std::vector<bool>{true}));

    view.texts.clear();
    connection.DisconnectAndWait();
    EXPECT_EQ(view.texts, (Texts{"Disconnecting", "Disconnected"}));
    EXPECT_EQ(view.states, (std::vector<bool>{true, false}));
    EXPECT_EQ(view.hosts, (std::vector<std::string>{"127.0.0.1", ""}));
    EXPECT_TRUE(connection.Disconnected());

    // Already disconnected: nothing is called, nothing shown.
    view.texts.clear();
    connection.DisconnectAndWait();
    EXPECT_TRUE(view.texts.empty());
}

TEST_F(NewsConnectionTest, AFailedConnectionShowsOnlyThroughStatusAndOutcome) {
    server.SetGreeting("502 You have no permission to talk");
    const TransferOutcome connected = connection.ConnectAndWait();
    EXPECT_FALSE(connected);
    EXPECT_EQ(connected.ReplyCode, 502);
    EXPECT_EQ(connected.Text, "502 You have no permission to talk");
    EXPECT_EQ(view.texts.back(), "Disconnected");
    EXPECT_EQ(view.states, (std::vector<bool>{false}));
}

// With a user name set the connection logs in up front, so a server that
// refuses anonymous readers without asking serves them too; without one it
// answers a challenge only.
TEST_F(NewsConnectionTest, GivesTheStoredCredentialsUpFrontOrWhenAsked) {
    using Refusal = ScriptedNewsServer::Refusal;
    struct Case {
        const char* what;
        Refusal refusal;
        const char* user;
        bool selects;
    };
    for (const Case& c : {Case{"asking", Refusal::Challenge, "reader", true},
                          Case{"refusing without asking", Refusal::WithoutAsking, "reader", true},
                          Case{"no user name", Refusal::WithoutAsking, "", false}}) {
        SCOPED_TRACE(c.what);
        ScriptedNewsServer picky;
        picky.RequireAuthentication(c.user, "secret", c.refusal);
        picky.AddGroup("misc.test");
        settings.NntpPort = picky.Port();
        settings.NntpUserId = c.user;
        Connect();
        const TransferOutcome selected = connection.SelectGroup("misc.test");
        EXPECT_EQ(static_cast<bool>(selected), c.selects);
        if (c.selects)
            EXPECT_EQ((std::vector<std::int32_t>{selected.FirstMessage, selected.LastMessage,
                                                 selected.MessageCount}),
                      (std::vector<std::int32_t>{1, 0, 0}));
        else
            EXPECT_EQ(selected.ReplyCode, 411);
        connection.DisconnectAndWait();
    }
}

// A stop request (Cancel, a stop signal) ends the wait without waiting for
// the server, and is told apart from a failure.
TEST_F(NewsConnectionTest, AStopEndsEveryWaitAtOnce) {
    struct Case {
        const char* what;
        NntpSecurity security;
        bool greets; // and then is silent to LIST
    };
    for (const Case& c : {Case{"connecting to a silent server", NntpSecurity::None, false},
                          Case{"in the TLS handshake", NntpSecurity::Tls, false},
                          Case{"waiting for a reply", NntpSecurity::None, true}}) {
        SCOPED_TRACE(c.what);
        ScriptedNewsServer slow;
        slow.SetGreeting(c.greets ? "200 ready" : "");
        slow.Silence(c.greets ? "LIST" : "");
        settings.NntpPort = slow.Port();
        settings.Security = c.security;
        QElapsedTimer sinceStop;
        QTimer::singleShot(200, [&] {
            interruption::RequestStop();
            sinceStop.start();
        });
        TransferOutcome outcome = connection.ConnectAndWait();
        if (c.greets && outcome)
            outcome = connection.ListGroups();
        const qint64 stopMs = sinceStop.elapsed();
        interruption::ClearStopRequest();
        EXPECT_TRUE(outcome.Stopped()) << outcome.Text;
        EXPECT_LT(stopMs, 1000);
        EXPECT_TRUE(connection.Disconnected());
        EXPECT_FALSE(connection.Busy());
    }
}

TEST_F(NewsConnectionTest, AReceivedArticleFillsTheBufferAndShowsDone) {
    server.AddArticle("misc.test", 7,
                      "Subject: x\r\nOrganization: Acme\r\n\r\n.hidden dot\r\nend\r\n");
    Connect();
    ASSERT_TRUE(connection.SelectGroup("misc.test"));
    ASSERT_TRUE(connection.ListGroups()); // leaves a document behind
    view.texts.clear();
    ReceivedArticle article;
    EXPECT_TRUE(connection.GetArticle(7, article));

    EXPECT_EQ(article.Text, ".hidden dot\r\nend\r\n");
    EXPECT_EQ(article.Headers.Item("organization").Value, "Acme");
    EXPECT_EQ(view.texts.front(), "Retrieving article: 0 Bytes");
    EXPECT_EQ(view.texts[view.texts.size() - 2], "Retrieving article: 18 Bytes");
    EXPECT_EQ(view.texts.back(), "Retrieving article: Done");

    const TransferOutcome missing = connection.GetArticle(8, article);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.ReplyCode, 423);
    EXPECT_EQ(view.texts.back(), "Retrieving article: Cancelled");
}

TEST_F(NewsConnectionTest, ASilentServerEndsTheWaitWithATimeout) {
    connection.NNTP1.SetReplyTimeout(150);
    server.Silence("GROUP");
    Connect();
    const TransferOutcome selected = connection.SelectGroup("misc.test");
    EXPECT_FALSE(selected);
    EXPECT_EQ(selected.ControlError, nntpErrorTimedOut);
    EXPECT_TRUE(connection.Disconnected());
    EXPECT_EQ(view.texts.back(), "Disconnected");
}

TEST_F(NewsConnectionTest, PostingShowsItsProgressAndEndsSent) {
    Connect();
    TDocHeaders headers;
    headers.Add("Newsgroups", "misc.test");
    EXPECT_TRUE(connection.PostArticle(headers, "Hello\r\n"));
    ASSERT_GE(view.texts.size(), 4u);
    EXPECT_EQ(view.texts[0], "Initiating document transfer");
    EXPECT_EQ(view.texts[1], "Sending document headers");
    EXPECT_EQ(view.texts[view.texts.size() - 2], "Sending data: 35 of 35 bytes (100%)");
    EXPECT_EQ(view.texts.back(), "Document sent");
    EXPECT_EQ(server.PostedArticles().size(), 1u);
}

// --- The handlers on their own.

TEST_F(NewsConnectionTest, DocumentEventsCollectChunksAndABeginDiscardsTheLastDocument) {
    server.AddArticle("misc.test", 1, "Subject: x\r\n\r\nbody\r\n");
    Connect();
    ASSERT_TRUE(connection.ListGroups()); // the label of the events below
    view.texts.clear();
    TDocument doc;
    const auto event = [&](std::int16_t state, const std::string& chunk = {}) {
        doc.State = state;
        doc.Chunk = chunk;
        doc.BytesTransferred += static_cast<double>(chunk.size());
        connection.NNTP1DocOutput(doc);
    };
    event(docBegin);
    event(docData, "alt.a 1 1 y\r\n");
    event(docData, "alt.b 1 1 y\r\n");
    event(docEnd);
    EXPECT_EQ(connection.ReceivedText(), "alt.a 1 1 y\r\nalt.b 1 1 y\r\n");
    EXPECT_EQ(view.texts.back(), "Getting list of groups: Done");

    // An error with no document under way is cleared by the next begin.
    bool cancel = false;
    connection.NNTP1Error(nntpErrorProtocol, "garbled", cancel);
    EXPECT_TRUE(cancel);
    doc.BytesTransferred = 0;
    event(docBegin);
    EXPECT_EQ(connection.ReceivedText(), "");
    EXPECT_EQ(view.texts.back(), "Getting list of groups: 0 Bytes");
    event(docEnd);
    EXPECT_EQ(view.texts.back(), "Getting list of groups: Done");
    event(docBegin);
    event(docError);
    event(docEnd);
    EXPECT_EQ(view.texts.back(), "Getting list of groups: Cancelled");
}

TEST_F(NewsConnectionTest, SendingTextTruncatesCountsAndPercentage) {
    EXPECT_EQ(NewsConnection::SendingText(512, 2048), "Sending data: 512 of 2048 bytes (25%)");
    EXPECT_EQ(NewsConnection::SendingText(2047, 2048), "Sending data: 2047 of 2048 bytes (99%)");
    EXPECT_EQ(NewsConnection::SendingText(10.9, 20.9), "Sending data: 10 of 20 bytes (52%)");
    EXPECT_EQ(NewsConnection::SendingText(5, 0), "Sending");
    EXPECT_EQ(NewsConnection::SendingText(5, -1), "Sending");

    TDocument doc;
    doc.State = docData;
    doc.BytesTransferred = 512;
    doc.BytesTotal = 2048;
    connection.NNTP1DocInput(doc);
    EXPECT_EQ(view.texts.back(), "Sending data: 512 of 2048 bytes (25%)");
    doc.State = docError;
    connection.NNTP1DocInput(doc);
    EXPECT_EQ(view.texts.size(), 1u); // state 4 leaves the status line alone
}

} // namespace
