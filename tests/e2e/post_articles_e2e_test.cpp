// Post Articles against the local news server that scripts/newsd runs: a
// reply packet as offline readers write it goes to the server, and what the
// server does not take stays in the reply archive.
#include "reply/posting_run.h"

#include "archive/unzip_file.h"
#include "archive/zip_file.h"
#include "core/run_views.h"
#include "mime/article_decoder.h"
#include "nntp/news_connection.h"
#include "support/blocking_nntp_client.h"
#include "support/local_news_server.h"
#include "support/recording_views.h"
#include "support/reply_packet_builder.h"
#include "support/temp_directory.h"

#include <QDateTime>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// A group name no earlier run has used.
std::string FreshGroup(const char* stem) {
    // The process id keeps two test processes started in the same millisecond apart, and the
    // millisecond clock keeps a later run that reuses a pid apart; stem "first" with pid 4242
    // gives "zandrel.test.post.first.4242x" followed by the clock value.
    return std::string("zandrel.test.post.") + stem + "." + std::to_string(::getpid()) + "x" +
           std::to_string(QDateTime::currentMSecsSinceEpoch());
}

// The header lines of an article read back, in order, as "Name: value".
std::vector<std::string> HeaderLines(const std::string& article) {
    std::vector<std::string> lines;
    // The block stops before the first blank line; without one, find gives npos and substr keeps
    // the whole article.
    const std::string block = article.substr(0, article.find("\r\n\r\n"));
    std::size_t start = 0;
    // A last line with no CRLF (end is npos) is taken to the block's end, and start jumps to
    // block.size() to stop the loop; "A: 1\r\nB: 2\r\n\r\nbody" gives {"A: 1", "B: 2"}, and a
    // folded continuation line comes back as an entry of its own.
    while (start < block.size()) {
        const auto end = block.find("\r\n", start);
        lines.push_back(block.substr(start, end == std::string::npos ? end : end - start));
        start = end == std::string::npos ? block.size() : end + 2;
    }
    return lines;
}

// Expects the article to hold a blank line; the body is everything after the first CRLF CRLF.
std::string Body(const std::string& article) {
    return article.substr(article.find("\r\n\r\n") + 4);
}

// Where each wanted header stands among the article's header lines; -1 when
// it is missing.
std::vector<int> Positions(const std::vector<std::string>& lines,
                           const std::vector<std::string>& wanted) {
    std::vector<int> positions;
    for (const std::string& line : wanted) {
        // Whole lines are compared, so a header with any other value or spacing counts as missing,
        // and only the first equal line is found.
        const auto it = std::find(lines.begin(), lines.end(), line);
        positions.push_back(it == lines.end() ? -1 : static_cast<int>(it - lines.begin()));
    }
    return positions;
}

// Each test gets a fresh work directory and two fresh groups, posts through one NewsConnection and
// reads back through a separate BlockingNntpClient, so reading back leaves the posting session
// alone.
class PostArticlesE2E : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir.File("WORK"));
        fs::create_directories(dir.File("TEMP"));
        settings.NntpServer = "127.0.0.1";
        settings.NntpPort = NewsdPort();
        settings.QwkId = "MYBBS";
        settings.WorkDirectory = dir.File("WORK");
        first = FreshGroup("first");
        second = FreshGroup("second");
        Newsd("newgroup " + first + " " + second);
        table.Append(second + ".unqueued", -1, 0);
        // Conference numbers 1 and 2 in the drafts below name first and second.
        table.Append(first, 1, 0);
        table.Append(second, 2, 0);
        connection = std::make_unique<NewsConnection>(settings, view);
        connection->ConnectAndWait();
        // Both connections must be up before any test runs; a failure here ends the test with the
        // hint to start the server.
        ASSERT_FALSE(connection->Disconnected()) << "no news server: start scripts/newsd";
        ASSERT_TRUE(reader.connect("127.0.0.1", settings.NntpPort)) << reader.lastReply();
    }
    void TearDown() override {
        // SetUp can end early, so the connection is only closed when it was made.
        if (connection)
            connection->DisconnectAndWait();
    }

    std::string Archive() const { return dir.File("WORK/MYBBS.REP"); }

    // The packet goes into the archive as MYBBS.MSG, the file PostReplies reads; a failed write is
    // reported but the run still goes ahead.
    PostingSummary Post(const ReplyPacketBuilder& packet) {
        EXPECT_TRUE(WriteZipArchive(Archive(), {{"MYBBS.MSG", packet.MessageFile()}}));
        return PostReplies(*connection, table, settings, dir.File("TEMP"), dir.File("POSTED.DAT"),
                           log, progress, unzip, zip);
    }

    // The newest article of the group, read back from the server.
    std::string Newest(const std::string& group) {
        const auto range = reader.group(group);
        // A missing group or an empty one yields a marker text, so the matchers fail with a
        // readable message instead of dereferencing an empty result.
        if (!range || range->count == 0)
            return "(no article in " + group + ")";
        return reader.article(range->last).value_or("(unreadable)");
    }

    TempWorkDirectory dir{false};
    Settings settings;
    RecordingConnectionView view;
    std::unique_ptr<NewsConnection> connection;
    NewsGroupTable table;
    RecordingLog log;
    RecordingProgress progress;
    TUnzipFile unzip;
    TZipFile zip;
    BlockingNntpClient reader;
    std::string first;
    std::string second;
};

TEST_F(PostArticlesE2E, EachReplyReachesItsGroupWithItsHeadersInOrder) {
    settings.Domain = "example.org";
    settings.Organization = "Zandrel Test Lab";
    ReplyPacketBuilder packet("MYBBS");
    // Body lines that start with dots check that dot-stuffing on the wire is undone, so the
    // article reads back with the dots as written.
    packet.Add({1, "John Doe", "First reply", "All", "Hello\n.one dot\n..two dots\nBye", ""})
        .Add({2, "jdoe@example.net", "Second reply", "All", "World", ""});

    const PostingSummary summary = Post(packet);

    EXPECT_EQ(summary.Posted, 2);
    // With every reply taken, the reply archive is gone.
    EXPECT_FALSE(fs::exists(Archive()));

    const std::string article = Newest(first);
    const auto lines = HeaderLines(article);
    const auto positions =
        Positions(lines, {"From: John Doe <John.Doe@example.org>", "Newsgroups: " + first,
                          "Subject: First reply", "Organization: Zandrel Test Lab"});
    // Ascending order together with a first entry of at least 0 means all four headers are present
    // and in this order: {0, 3, 4, 6} passes, while {0, -1, 2, 5} fails the sort.
    ASSERT_TRUE(std::is_sorted(positions.begin(), positions.end()) && positions[0] >= 0) << article;
    const auto messageId = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Message-ID: ", 0) == 0;
    });
    ASSERT_NE(messageId, lines.end()) << article;
    // Message-ID must come after the last wanted header, Organization.
    EXPECT_GT(messageId - lines.begin(), positions.back());
    // After the number fields comes the conference number, 1; then 32 hex digits and a host made
    // from "zandrel." and the Domain setting.
    EXPECT_THAT(*messageId,
                testing::MatchesRegex(
                    R"(Message-ID: <[0-9]+\.[0-9][0-9]\.1\.[0-9a-f]{32}@zandrel\.example\.org>)"));
    // Each LF becomes CRLF and a final CRLF is added, while the dotted lines keep exactly their
    // dots.
    EXPECT_EQ(Body(article), "Hello\r\n.one dot\r\n..two dots\r\nBye\r\n");

    const std::string other = Newest(second);
    EXPECT_THAT(other, HasSubstr("From: jdoe@example.net\r\n"));
    // The second reply's Message-ID carries its conference number, 2.
    EXPECT_THAT(other, HasSubstr(".2."));
    EXPECT_EQ(Body(other), "World\r\n");
}

TEST_F(PostArticlesE2E, WithoutDomainAndOrganizationTheReplyGoesAsWritten) {
    ReplyPacketBuilder packet("MYBBS");
    packet.Add({2, "jdoe@example.net", "Plain", "All", "Plain text", ""});

    EXPECT_EQ(Post(packet).Posted, 1);

    const std::string article = Newest(second);
    EXPECT_THAT(article, HasSubstr("From: jdoe@example.net\r\n"));
    // Without a Domain the Message-ID's host is "zandrel" alone.
    EXPECT_THAT(article, testing::ContainsRegex(R"(Message-ID: <[0-9.]+[0-9a-f]{32}@zandrel>)"));
    // Without an Organization setting no Organization header is sent.
    EXPECT_THAT(article, testing::Not(HasSubstr("Organization: Zandrel")));
    EXPECT_FALSE(fs::exists(Archive()));
}

// With a name and an address in Settings the article goes out under them,
// whatever name the reader wrote: the accented name as encoded words that a
// newsreader decodes back to exactly what the user typed.
TEST_F(PostArticlesE2E, TheIdentityInSettingsIsTheFromWithTheNameEncoded) {
    settings.UserName = "Nadia Lef\xc3\xa8vre";
    settings.EmailAddress = "nadia@example.net";
    settings.Domain = "example.org";
    ReplyPacketBuilder packet("MYBBS");
    // The draft's own From, "USENET", must give way to the identity in Settings.
    packet.Add({1, "USENET", "Identity", "All", "Bonjour", ""});

    EXPECT_EQ(Post(packet).Posted, 1);

    const std::string article = Newest(first);
    // The header block keeps the CRLF after its last line, so the loop below always finds an end.
    const std::string headers = article.substr(0, article.find("\r\n\r\n") + 2);
    // Searching for "\r\nFrom: " skips the first header line; when From is absent, start becomes
    // npos + 2, which the assert compares against.
    const std::size_t start = headers.find("\r\nFrom: ") + 2;
    ASSERT_NE(start, std::string::npos + 2) << article;
    // The field with its folded lines joined, as a newsreader reads it.
    std::string from;
    // A line starting with a space or tab continues the field: the CRLF is dropped and the
    // whitespace kept, so "From: =?UTF-8?Q?x?=\r\n <n@x>" becomes "From: =?UTF-8?Q?x?= <n@x>".
    for (std::size_t at = start;;) {
        const std::size_t end = headers.find("\r\n", at);
        from += headers.substr(at, end - at);
        at = end + 2;
        if (at >= headers.size() || (headers[at] != ' ' && headers[at] != '\t'))
            break;
    }
    EXPECT_THAT(from, StartsWith("From: =?UTF-8?")) << article;
    EXPECT_THAT(from, HasSubstr("<nadia@example.net>"));
    EXPECT_EQ(from.find("USENET"), std::string::npos) << from;
    const mime::DecodedArticle decoded =
        mime::DecodeArticle({{"From", from.substr(std::string("From: ").size())}}, "Bonjour\r\n");
    EXPECT_EQ(decoded.From, "Nadia Lef\xc3\xa8vre <nadia@example.net>");
}

TEST_F(PostArticlesE2E, ARefusedReplyStaysInTheArchiveAlone) {
    // A bare name without a mail domain is not an address the server takes.
    const ReplyDraft refused{1, "John Doe", "Refused", "All", "Not an address", ""};
    ReplyPacketBuilder packet("MYBBS");
    // The taken reply comes first and the refused one second, so the rewritten archive must drop
    // the first and keep the second.
    packet.Add({2, "jdoe@example.net", "Taken", "All", "Fine", ""}).Add(refused);

    const PostingSummary summary = Post(packet);

    EXPECT_EQ(summary.Posted, 1);
    EXPECT_EQ(summary.NotPosted, 1);
    EXPECT_THAT(Newest(second), HasSubstr("Subject: Taken"));
    // The refused reply never reached its group.
    EXPECT_EQ(reader.group(first)->count, 0);
    ASSERT_TRUE(fs::exists(Archive()));
    const auto files = ReadZipArchive(Archive());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].first, "MYBBS.MSG");
    // The archive left behind holds one file, byte for byte the packet that the refused draft
    // alone would make.
    EXPECT_EQ(files[0].second, ReplyPacketBuilder("MYBBS").Add(refused).MessageFile());
    // The third-to-last log line carries the server's reason, and the next one the hint about
    // Settings.
    ASSERT_GE(log.lines.size(), 3u);
    const std::string& notPosted = log.lines[log.lines.size() - 3];
    EXPECT_THAT(notPosted, StartsWith("        Article not posted. "));
    EXPECT_THAT(notPosted, HasSubstr("Internet syntax")); // the server's own words
    // and what to do about it
    EXPECT_THAT(log.lines[log.lines.size() - 2], HasSubstr("Set your E-mail Address in Settings"));
}

} // namespace
