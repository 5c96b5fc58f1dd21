// Encrypted connections against the local news server that scripts/newsd
// runs: TLS from the first byte on 563 and STARTTLS on 119, its certificate
// (for localhost only) signed by a throwaway CA the tests trust through
// ZANDREL_TEST_CA_FILE.
#include "archive/unzip_file.h"
#include "archive/zip_file.h"
#include "nntp_control/tls_stream.h"
#include "qwk/retrieval_run.h"
#include "support/blocking_nntp_client.h"
#include "support/local_news_server.h"
#include "support/recording_views.h"
#include "support/scripted_news_server.h"
#include "support/temp_directory.h"

#include "qwk_format/messages_dat_test_reader.h"

#include "run_interruption.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Each test gets the CA file and server fingerprint from the local server, a fresh group and a
// plain connection for posting; the test CA is trusted by default.
class TlsE2E : public testing::Test {
protected:
    void SetUp() override {
        // The server's certificate is read from server.pem beside the CA file that Newsd("ca")
        // names.
        caFile = Newsd("ca");
        const QList<QSslCertificate> server = QSslCertificate::fromPath(
            QString::fromStdString(fs::path(caFile).parent_path().string() + "/server.pem"));
        // Any missing piece skips the test rather than failing it.
        if (caFile.empty() || !fs::exists(caFile) || server.isEmpty() || !TlsStream::Available())
            GTEST_SKIP() << "no TLS on the local news server: scripts/newsd start";
        // The fingerprint of the server certificate's SHA-256 digest, in the form the connection
        // reports and names in its refusals.
        serverFingerprint =
            FormatFingerprint(server.front().digest(QCryptographicHash::Sha256).toStdString());
        group = UniqueGroupName("zandrel.test.tls");
        Newsd("newgroup " + group);
        ASSERT_TRUE(poster.connect("127.0.0.1", NewsdPort())) << "no news server: scripts/newsd";
        TrustTestCa(true);
    }
    // Unset so that no later test in the process trusts the test CA unasked.
    void TearDown() override { ::unsetenv("ZANDREL_TEST_CA_FILE"); }

    void TrustTestCa(bool trusted) {
        if (trusted)
            ::setenv("ZANDREL_TEST_CA_FILE", caFile.c_str(), 1);
        else
            ::unsetenv("ZANDREL_TEST_CA_FILE");
    }
    Settings SettingsFor(NntpSecurity security, const std::string& host, int port) {
        Settings settings;
        settings.NntpServer = host;
        settings.NntpPort = port;
        settings.Security = security;
        settings.QwkId = "E2E";
        settings.LinesPerMessage = 90;
        return settings;
    }
    // atoi gives 0 when the reply is not a number.
    int TlsPort() { return std::atoi(Newsd("tls-port").c_str()); }

    std::string caFile;
    std::string serverFingerprint;
    std::string group;
    BlockingNntpClient poster;
    RecordingConnectionView view;
};

// Get Articles and a post give over TLS and STARTTLS, and compressed
// (COMPRESS DEFLATE under TLS as over TCP), what they give in clear text.
TEST_F(TlsE2E, EncryptedConnectionsFetchAndPostLikePlainOnes) {
    // Three articles posted in clear text are what every case below must fetch alike.
    for (int i = 1; i <= 3; ++i) {
        const auto posted =
            poster.post("From: Tester <tester@example.invalid>\r\nNewsgroups: " + group +
                        "\r\nSubject: Number " + std::to_string(i) + "\r\n\r\nbody " +
                        std::to_string(i) + "\r\n");
        ASSERT_TRUE(posted.ok) << posted.reason;
    }
    struct Case {
        NntpSecurity security;
        int port;
        NntpCompression compression;
    };
    // The first case, clear text without compression, is the reference the others are compared
    // with.
    const Case cases[] = {
        {NntpSecurity::None, NewsdPort(), NntpCompression::Off},
        {NntpSecurity::Tls, TlsPort(), NntpCompression::Off},
        {NntpSecurity::StartTls, NewsdPort(), NntpCompression::Off},
        {NntpSecurity::None, NewsdPort(), NntpCompression::On},
        {NntpSecurity::Tls, TlsPort(), NntpCompression::On},
    };
    std::vector<std::vector<std::string>> packets;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(NntpSecurityName(c.security)) + ", compression " +
                     NntpCompressionName(c.compression));
        // Each case gets its own work directory, so no packet carries over.
        TempWorkDirectory dir{false};
        fs::create_directories(dir.File("TEMP"));
        fs::create_directories(dir.File("WORK"));
        // "localhost", since the server's certificate is only for that name.
        Settings settings = SettingsFor(c.security, "localhost", c.port);
        settings.WorkDirectory = dir.File("WORK");
        settings.Compression = c.compression;
        NewsConnection connection(settings, view);
        const TransferOutcome connected = connection.ConnectAndWait();
        ASSERT_TRUE(connected) << connected.Text;
        // Compressed reports whether COMPRESS DEFLATE was actually negotiated.
        EXPECT_EQ(connection.NNTP1.Compressed(), c.compression == NntpCompression::On);
        // Get All Newsgroups' list arrives whole over each.
        const TransferOutcome listed = connection.ListGroups();
        ASSERT_TRUE(listed) << listed.Text;
        // The trailing space keeps a longer group name that starts with this one from matching.
        EXPECT_NE(connection.ReceivedText().find(group + " "), std::string::npos);
        NewsGroupTable table;
        table.Append(group, 1, 0);
        RecordingLog log;
        RecordingRows rows;
        RecordingProgress progress;
        TZipFile zip;
        TUnzipFile unzip;
        qwk::RetrieveArticles(
            {connection, table, settings, dir.File("TEMP"), log, rows, progress, zip, unzip});
        const ReadBackPacket packet = ReadMessagesDat(dir.File("TEMP/MESSAGES.DAT"));
        ASSERT_TRUE(packet.wellFormed);
        std::vector<std::string> messages;
        for (const auto& message : packet.messages) {
            std::string text = message.Field(qwk::header::Subject);
            // Each message is flattened as subject and lines joined by "|", e.g. "Number 1|body
            // 1".
            for (const std::string& line : message.ArticleLines())
                text += "|" + line;
            messages.push_back(text);
        }
        // What the earlier runs posted comes after these.
        messages.resize(std::min<std::size_t>(messages.size(), 3));
        packets.push_back(messages);

        TDocHeaders headers;
        headers.Add("From", "Tester <tester@example.invalid>");
        headers.Add("Newsgroups", group);
        headers.Add("Subject", std::string("Posted over ") + NntpSecurityName(c.security) + " " +
                                   NntpCompressionName(c.compression));
        // Each case posts one article, so the group grows by one per case.
        const TransferOutcome posted = connection.PostArticle(headers, "over the wire\r\n");
        EXPECT_TRUE(posted) << posted.Text;
        connection.DisconnectAndWait();
    }
    ASSERT_EQ(packets.size(), std::size(cases));
    EXPECT_EQ(packets[0],
              (std::vector<std::string>{"Number 1|body 1", "Number 2|body 2", "Number 3|body 3"}));
    for (std::size_t i = 1; i < packets.size(); ++i)
        EXPECT_EQ(packets[i], packets[0]) << i;
    const auto range = poster.group(group);
    ASSERT_TRUE(range);
    // The three posted first plus one per case: 3 + 5 = 8.
    EXPECT_EQ(range->count, static_cast<std::int64_t>(3 + std::size(cases)));
}

// A certificate that does not verify is refused, saying why and naming its
// fingerprint, unless it is exactly the accepted one; a server without
// STARTTLS is refused too, and never talked to in clear text.
TEST_F(TlsE2E, CertificatesThatDoNotVerifyAreRefusedUnlessAccepted) {
    ScriptedNewsServer noStartTls;
    // The first three characters become "00:", giving a fingerprint of the same length that names
    // another certificate.
    const std::string other = "00:" + serverFingerprint.substr(3);
    struct Case {
        const char* name;
        NntpSecurity security;
        std::string host;
        int port;
        bool trustCa;
        std::string accepted;
        int error; // 0: connects
        std::string errorText;
    };
    const Case cases[] = {
        {"wrong host name", NntpSecurity::Tls, "127.0.0.1", TlsPort(), true, "",
         nntpErrorCertificate, "host name"},
        {"wrong host name, starttls", NntpSecurity::StartTls, "127.0.0.1", NewsdPort(), true, "",
         nntpErrorCertificate, "host name"},
        {"untrusted", NntpSecurity::Tls, "localhost", TlsPort(), false, "", nntpErrorCertificate,
         "not trusted"},
        {"untrusted, accepted", NntpSecurity::Tls, "localhost", TlsPort(), false, serverFingerprint,
         0, ""},
        {"wrong host, accepted", NntpSecurity::StartTls, "127.0.0.1", NewsdPort(), true,
         serverFingerprint, 0, ""},
        {"another accepted", NntpSecurity::Tls, "localhost", TlsPort(), false, other,
         nntpErrorCertificate, "not trusted"},
        {"no starttls", NntpSecurity::StartTls, noStartTls.Host(), noStartTls.Port(), true, "",
         nntpErrorTlsUnavailable, "does not offer STARTTLS"},
        {"tls on the plain port", NntpSecurity::Tls, "localhost", NewsdPort(), true, "",
         nntpErrorConnectFailed, "TLS handshake failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrustTestCa(c.trustCa);
        Settings settings = SettingsFor(c.security, c.host, c.port);
        settings.AcceptedCertificate = c.accepted;
        NewsConnection connection(settings, view);
        // A bounded reply wait keeps a stalled handshake from hanging a case.
        connection.NNTP1.SetReplyTimeout(5000);
        const TransferOutcome connected = connection.ConnectAndWait();
        if (c.error == 0) {
            EXPECT_TRUE(connected) << connected.Text;
            // On success the peer fingerprint is the server's own.
            EXPECT_EQ(connection.NNTP1.PeerCertificateFingerprint(), serverFingerprint);
            connection.DisconnectAndWait();
            continue;
        }
        EXPECT_FALSE(connected);
        EXPECT_EQ(connected.ControlError, c.error) << connected.Text;
        EXPECT_NE(connected.Text.find(c.errorText), std::string::npos) << connected.Text;
        // A certificate refusal names the fingerprint in its text and still records the peer's
        // fingerprint.
        if (c.error == nntpErrorCertificate) {
            EXPECT_NE(connected.Text.find(serverFingerprint), std::string::npos) << connected.Text;
            EXPECT_EQ(connection.NNTP1.PeerCertificateFingerprint(), serverFingerprint);
        }
        // Every refusal leaves the connection closed.
        EXPECT_TRUE(connection.Disconnected());
    }
    // Nothing was sent as AUTHINFO to the server that lacks STARTTLS.
    for (const std::string& command : noStartTls.Commands())
        EXPECT_EQ(command.rfind("AUTHINFO", 0), std::string::npos) << command;
}

// The TLS port talked to in clear text says nothing: the wait ends with a
// hint, or at once on a stop request. A user name set for a server that
// offers no login in clear text changes nothing.
TEST_F(TlsE2E, ATlsPortInClearTextHintsAtTlsAndAStopEndsTheWait) {
    struct Case {
        const char* what;
        int port;
        bool stop;
        bool connects;
    };
    for (const Case& c :
         {Case{"no greeting", TlsPort(), false, false}, Case{"stopped", TlsPort(), true, false},
          Case{"user name set", NewsdPort(), false, true}}) {
        SCOPED_TRACE(c.what);
        Settings settings = SettingsFor(NntpSecurity::None, "127.0.0.1", c.port);
        // The login is set in every case; the plain-port case checks it does not stop the
        // connection.
        settings.NntpUserId = "reader";
        settings.NntpPassword = "secret";
        NewsConnection connection(settings, view);
        connection.NNTP1.SetReplyTimeout(1500);
        if (c.stop)
            QTimer::singleShot(200, [] { interruption::RequestStop(); });
        QElapsedTimer clock;
        clock.start();
        const TransferOutcome connected = connection.ConnectAndWait();
        // Cleared at once, so a stop request does not reach the next case or test.
        interruption::ClearStopRequest();
        EXPECT_EQ(static_cast<bool>(connected), c.connects) << connected.Text;
        if (c.connects) {
            EXPECT_TRUE(connection.ListGroups());
            connection.DisconnectAndWait();
        } else if (c.stop) {
            EXPECT_TRUE(connected.Stopped());
            // Ending under 1200 ms shows the stop, not the 1500 ms timeout, ended the wait.
            EXPECT_LT(clock.elapsed(), 1200);
        } else {
            EXPECT_EQ(connected.Text,
                      "The server did not greet; if it expects TLS, set Security to TLS");
        }
    }
}

} // namespace
