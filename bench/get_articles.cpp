// Get Articles against the local news server, beside the other clients over
// the same articles: the limit (one connection with 128 ARTICLE commands in
// flight, replies only drained), a minimal blocking client (one ARTICLE at a
// time, replies acknowledged at once) and Debian's suck pulling them into a
// directory; and the run alone in this process, without windows. Prints
// articles per second for each and Zandrel's ratio to each, and Zandrel's
// peak memory for a small and a large run, which must stay flat as the
// article count grows.
//
// The machines this runs on are shared and noisy, so all take turns for
// several rounds; each figure is given as min / median / max over the rounds,
// a ratio being the one of the same round's two runs.
//
// With --mime the articles are a MIME-heavy mix instead (encoded words,
// quoted-printable, base64, UTF-8, Latin-1, Windows-1252, multipart with
// attachments, plain ASCII), in their own group, so the figures show what
// decoding and writing the packet's character set cost.
//
// With --post N it measures posting instead: N replies from a reply packet
// through zandrel BATCH POST against a client posting the same articles one
// by one (POST, wait for 340, send, wait for 240), to zandrel.bench.post;
// --baseline adds another build of zandrel in the same rounds, for A/B.
//
// Usage: bench_get_articles [--port 119] [--count 5000] [--small 1000]
//                           [--rounds 5] [--group zandrel.bench]
//                           [--zandrel PATH] [--mime] [--post 500 [--baseline PATH]]
//                           [--suck-rounds N]   (suck in the first N rounds only)
// The news server must run on 127.0.0.1 (scripts/newsd start); the group is
// created and filled when it holds too few articles: by scripts/newsd, or
// for --mime (group zandrel.bench.mime) by posting generated articles.

#include "archive/unzip_file.h"
#include "archive/zip_file.h"
#include "arguments.h"
#include "child_process.h"
#include "news_runs.h"
#include "qwk/retrieval_run.h"
#include "support/blocking_nntp_client.h"
#include "support/reply_packet_builder.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using namespace bench;

struct Options {
    int port = 119;
    int count = 5000;
    int small = 1000;
    int rounds = 5;
    std::string group;
    std::string zandrel;
    std::string baseline; // --post: another build of zandrel posting in the same rounds
    bool mime = false;
    int post = 0; // replies to post instead of getting articles
    // suck fetches over 5 ms per article here: it may sit out later rounds.
    int suckRounds = 1000;
};

using GroupRange = BlockingNntpClient::GroupRange;

const char* const Words[] = {"the",     "server",  "article", "reader",  "packet", "group",
                             "thread",  "posting", "reply",   "offline", "mail",   "message",
                             "network", "modem",   "archive", "quoted",  "binary", "answer"};
const char* const AccentedWords[] = {"caf\u00e9",  "M\u00fcller",   "na\u00efve", "Gr\u00fc\u00dfe",
                                     "cr\u00e8me", "\u00e9t\u00e9", "K\u00f6ln",  "se\u00f1or"};

// UTF-8 lines of 60-75 characters ended by CR LF, some quoted, about `size`
// bytes; every twelfth word or so accented when asked. flowed: the lines of
// a paragraph end in a space, as format=flowed sends them.
std::string Prose(std::mt19937& random, std::size_t size, bool accented, bool flowed = false) {
    std::string text;
    std::string line;
    int lineInParagraph = 0;
    while (text.size() < size) {
        if (line.empty() && random() % 5 == 0)
            line = "> ";
        line += accented && random() % 12 == 0 ? AccentedWords[random() % std::size(AccentedWords)]
                                               : Words[random() % std::size(Words)];
        if (line.size() > 60 + random() % 15) {
            const bool paragraphEnds = ++lineInParagraph % 4 == 0;
            text += line + (flowed && !paragraphEnds ? " \r\n" : "\r\n");
            line.clear();
        } else {
            line += ' ';
        }
    }
    return text;
}

std::string QuotedPrintable(const std::string& bytes) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            out += "\r\n";
            ++i;
            column = 0;
            continue;
        }
        std::string piece(1, static_cast<char>(c));
        if (c == '=' || c >= 0x80 || c < 0x20)
            piece = {'=', Hex[c >> 4], Hex[c & 15]};
        if (column + piece.size() > 75) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    }
    return out;
}

// Base64 in lines of 76 characters.
std::string Base64Lines(const std::string& bytes) {
    const std::string encoded = QByteArray::fromStdString(bytes).toBase64().toStdString();
    std::string out;
    for (std::size_t at = 0; at < encoded.size(); at += 76)
        out += encoded.substr(at, 76) + "\r\n";
    return out;
}

std::string EncodedWord(const std::string& utf8) {
    return "=?UTF-8?B?" + QByteArray::fromStdString(utf8).toBase64().toStdString() + "?=";
}

// One article of the MIME mix, the kinds in turn; a quarter is plain ASCII
// as most of Usenet still is.
std::string MimeArticle(std::mt19937& random, const std::string& group, long index) {
    const std::size_t size = 800 + random() % 3000;
    std::string headers = "Newsgroups: " + group + "\r\n";
    headers += index % 2 == 0 ? "From: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <jm@example.org>\r\n"
                              : "From: Ann Example <ann@example.org>\r\n";
    headers += index % 3 == 0
                   ? "Subject: " +
                         EncodedWord("Re: Gr\u00fc\u00dfe aus K\u00f6ln, article " +
                                     std::to_string(index)) +
                         "\r\n"
                   : "Subject: Re: a question about packets " + std::to_string(index) + "\r\n";
    headers += "References: <1@example.net> <2@example.net>\r\nUser-Agent: SomeReader/1.0\r\n";
    const std::string mime = "MIME-Version: 1.0\r\n";
    switch (index % 8) {
    case 1: // UTF-8, 8bit, flowed
        return headers + mime +
               "Content-Type: text/plain; charset=UTF-8; format=flowed\r\n"
               "Content-Transfer-Encoding: 8bit\r\n\r\n" +
               Prose(random, size, true, true);
    case 2: { // Latin-1, quoted-printable
        const QByteArray latin1 = QString::fromStdString(Prose(random, size, true)).toLatin1();
        return headers + mime +
               "Content-Type: text/plain; charset=ISO-8859-1\r\n"
               "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
               QuotedPrintable(latin1.toStdString());
    }
    case 3: // UTF-8 in base64
        return headers + mime +
               "Content-Type: text/plain; charset=UTF-8\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" +
               Base64Lines(Prose(random, size, true));
    case 4: { // text and HTML
        const std::string text = Prose(random, size, true);
        return headers + mime +
               "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
               "--alt\r\nContent-Type: text/plain; charset=UTF-8\r\n"
               "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
               QuotedPrintable(text) +
               "--alt\r\nContent-Type: text/html; charset=UTF-8\r\n"
               "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
               QuotedPrintable("<html><body><p>" + text + "</p></body></html>\r\n") + "--alt--\r\n";
    }
    case 5: { // text with an attachment of 4 to 24 KB
        std::string attachment(4096 + random() % 20480, '\0');
        for (char& c : attachment)
            c = static_cast<char>(random());
        return headers + mime +
               "Content-Type: multipart/mixed; boundary=\"mix\"\r\n\r\n"
               "--mix\r\nContent-Type: text/plain; charset=UTF-8\r\n"
               "Content-Transfer-Encoding: 8bit\r\n\r\n" +
               Prose(random, size, true) +
               "--mix\r\nContent-Type: application/zip; name=\"data.zip\"\r\n"
               "Content-Disposition: attachment; filename=\"data.zip\"\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" +
               Base64Lines(attachment) + "--mix--\r\n";
    }
    case 6: { // no MIME at all, Windows-1252 from an old reader
        std::string text = Prose(random, size, false);
        for (std::size_t at = text.find("quoted"); at != std::string::npos;
             at = text.find("quoted", at + 8))
            text.replace(at, 6, "\x93quoted\x94");
        return headers + "\r\n" + text;
    }
    default: // plain ASCII, no MIME
        return headers + "\r\n" + Prose(random, size, false);
    }
}

// Posts `count` articles of the MIME mix, numbered on from `first`.
void PostMimeArticles(const Options& options, long first, long count) {
    const std::string create =
        SourceRoot + "/scripts/newsd newgroup " + options.group + " >/dev/null";
    if (std::system(create.c_str()) != 0)
        throw std::runtime_error("scripts/newsd newgroup failed");
    std::mt19937 random(static_cast<std::mt19937::result_type>(first + 1));
    BlockingNntpClient client;
    ConnectOrThrow(client, options.port);
    for (long i = first; i < first + count; ++i) {
        const auto posted = client.post(MimeArticle(random, options.group, i));
        if (!posted.ok)
            throw std::runtime_error("posting to " + options.group + " failed: " + posted.reason);
    }
}

// Makes sure the group holds at least `needed` articles (scripts/newsd
// creates it and posts the missing ones); returns its range.
GroupRange PrepareGroup(const Options& options, int needed) {
    std::optional<GroupRange> range;
    {
        BlockingNntpClient client;
        ConnectOrThrow(client, options.port);
        range = client.group(options.group);
    }
    const long have = range && range->count > 0 ? range->last - range->first + 1 : 0;
    if (have < needed) {
        if (options.mime) {
            std::cerr << "posting " << needed - have << " articles to " << options.group << "...\n";
            PostMimeArticles(options, have, needed - have);
        } else {
            FillGroup(options.group, needed - have);
        }
        BlockingNntpClient client;
        ConnectOrThrow(client, options.port);
        range = client.group(options.group);
    }
    if (!range || range->last - range->first + 1 < needed)
        throw std::runtime_error(options.group + " holds fewer than " + std::to_string(needed) +
                                 " articles");
    return *range;
}

// The run alone, in this process, with views that show nothing: what the
// windows add to the batch run is the difference to zandrel BATCH.
double RunWithoutWindows(const Options& options, int count, const fs::path& base) {
    struct NoLog : RunLog {
        void SetCaption(const std::string&) override {}
        void Clear() override {}
        void Show() override {}
        void Hide() override {}
        void AppendLine(const std::string&) override {}
    };
    struct NoRows : GroupRowView {
        void GroupRowChanged(std::size_t) override {}
    };
    struct NoProgress : ProgressView {
        void SetCaption(const std::string&) override {}
        void SetItem(const std::string&) override {}
        void SetPercent(int) override {}
        void Show() override {}
        void Hide() override {}
    };
    struct NoStatus : ConnectionView {
        void SetStatusText(const std::string&) override {}
        void ConnectionStateChanged(bool, const std::string&) override {}
    };
    // Each round starts as if the reader had collected the last packet;
    // otherwise it would only add to it, and learn from it that the
    // articles are delivered already.
    const fs::path home = base / "in-process";
    fs::remove_all(home);
    fs::create_directories(home / "TEMP");
    fs::create_directories(home / "WORK");
    Settings settings;
    settings.NntpServer = "127.0.0.1";
    settings.NntpPort = options.port;
    settings.QwkId = "BENCH";
    settings.LinesPerMessage = 90;
    settings.WorkDirectory = (home / "WORK").string();
    NoStatus status;
    NewsConnection connection(settings, status);
    NewsGroupTable table;
    table.Append(options.group, 1, -count);
    NoLog log;
    NoRows rows;
    NoProgress progress;
    TZipFile zip;
    TUnzipFile unzip;
    connection.ConnectAndWait();
    if (connection.Disconnected())
        throw std::runtime_error("the control could not connect");
    const auto start = Clock::now();
    qwk::RetrieveArticles(
        {connection, table, settings, (home / "TEMP").string(), log, rows, progress, zip, unzip});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    connection.DisconnectAndWait();
    return seconds;
}

// The posting contest: the same replies through Zandrel's whole process
// (BATCH POST with a reply packet) and through a client that posts them one
// by one (POST, wait for 340, send, wait for 240).
struct Reply {
    std::string Subject;
    std::string Text; // lines separated by "\n"
};

std::vector<Reply> MakeReplies(int count) {
    std::mt19937 random(7);
    std::vector<Reply> replies;
    for (int i = 0; i < count; ++i) {
        std::string text = Prose(random, 600 + random() % 1200, false);
        for (std::size_t at = text.find("\r\n"); at != std::string::npos;
             at = text.find("\r\n", at + 1))
            text.erase(at, 1);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        replies.push_back({"Re: bench reply " + std::to_string(i), text});
    }
    return replies;
}

constexpr const char* PosterName = "Bench Poster";
constexpr const char* PosterDomain = "example.org";

// Seconds for zandrel BATCH POST to send the replies from a fresh reply
// packet; throws when it leaves any behind. Each build has a home of its own,
// kept from round to round as a user's is: only the packet is new. The run
// that sets it up has no packet and is not timed; it writes out the settings
// a first run completes.
double RunZandrelPosting(const Options& options, const std::string& zandrel,
                         const std::vector<Reply>& replies, const fs::path& home) {
    if (!fs::exists(home)) {
        fs::create_directories(home / "WORK");
        WriteFile(home / "ZANDREL.INI",
                  "[NNTP]\r\nNNTP Server=127.0.0.1\r\nNNTP Remote Port=" +
                      std::to_string(options.port) + "\r\n[Identity]\r\nDomain=" + PosterDomain +
                      "\r\nOrganization=\r\n[Qwk]\r\nQwk ID=BENCH\r\nWork Directory=" +
                      (home / "WORK").string() + "\r\n");
        WriteFile(home / "GROUPS.DAT", options.group + " 1 0\r\n");
        if (RunChild({zandrel, "BATCH", "POST"}, home).status != 0)
            throw std::runtime_error("zandrel BATCH POST could not set up " + home.string());
    }
    ReplyPacketBuilder packet("BENCH");
    for (const Reply& reply : replies)
        packet.Add({1, PosterName, reply.Subject, "All", reply.Text, ""});
    const fs::path archive = home / "WORK" / "BENCH.REP";
    if (!WriteZipArchive(archive.string(), {{"BENCH.MSG", packet.MessageFile()}}))
        throw std::runtime_error("zip could not write the reply packet");
    const ChildResult run = RunChild({zandrel, "BATCH", "POST"}, home);
    if (run.status != 0 || fs::exists(archive))
        throw std::runtime_error("zandrel BATCH POST left replies behind (exit status " +
                                 std::to_string(run.status) + ", see " + home.string() +
                                 "/output.log)");
    return run.seconds;
}

// Seconds for the one-by-one client to connect and post the same replies,
// with the headers Zandrel gives them.
double RunOneByOnePosting(const Options& options, const std::vector<Reply>& replies, int round) {
    std::vector<std::string> articles;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        std::string body = replies[i].Text;
        for (std::size_t at = body.find('\n'); at != std::string::npos;
             at = body.find('\n', at + 2))
            body.replace(at, 1, "\r\n");
        articles.push_back("From: " + std::string(PosterName) + " <Bench.Poster@" + PosterDomain +
                           ">\r\nNewsgroups: " + options.group +
                           "\r\nSubject: " + replies[i].Subject + "\r\nMessage-ID: <" +
                           std::to_string(::getpid()) + "." + std::to_string(round) + "." +
                           std::to_string(i) + "@bench.example.org>\r\n\r\n" + body + "\r\n");
    }
    const auto start = Clock::now();
    BlockingNntpClient client;
    ConnectOrThrow(client, options.port);
    for (const std::string& article : articles) {
        const auto posted = client.post(article);
        if (!posted.ok)
            throw std::runtime_error("the one-by-one client could not post: " + posted.reason);
    }
    client.quit();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void PrintSpreadLine(const char* name, const Spread& rate, const char* unit,
                     const std::optional<Spread>& ratio, const char* target) {
    std::printf("  %-26s %9.1f %9.1f %9.1f %s", name, rate.Min, rate.Median, rate.Max, unit);
    if (ratio)
        std::printf("   %5.2f %5.2f %5.2f   %s", ratio->Min, ratio->Median, ratio->Max, target);
    std::printf("\n");
}

// Rates (count per second) and Zandrel's ratios to a contestant, round by round.
struct Contestant {
    std::string Name;
    std::string Target;
    std::vector<double> Rates;
    std::vector<double> ZandrelRatios;
};

void PrintContest(double count, const std::vector<double>& zandrelSeconds,
                  std::vector<Contestant>& others, const char* unit) {
    std::vector<double> zandrelRates;
    for (double seconds : zandrelSeconds)
        zandrelRates.push_back(count / seconds);
    std::printf("  %-26s %9s %9s %9s %-10s   %-17s\n", "", "min", "median", "max", "",
                "zandrel / it: min median max");
    PrintSpreadLine("zandrel", SpreadOf(zandrelRates), unit, std::nullopt, "");
    for (Contestant& other : others)
        PrintSpreadLine(other.Name.c_str(), SpreadOf(other.Rates), unit,
                        SpreadOf(other.ZandrelRatios), other.Target.c_str());
}

int PostingContest(const Options& options) {
    const std::string create =
        SourceRoot + "/scripts/newsd newgroup " + options.group + " >/dev/null";
    if (std::system(create.c_str()) != 0)
        throw std::runtime_error("scripts/newsd newgroup failed");
    const fs::path base =
        fs::temp_directory_path() / ("bench_get_articles." + std::to_string(::getpid()));
    fs::create_directories(base);
    const std::vector<Reply> replies = MakeReplies(options.post);
    std::vector<double> zandrelSeconds;
    Contestant oneByOne{"one-by-one client", ">= 0.9", {}, {}};
    Contestant baseline{"baseline build", "", {}, {}};
    const bool againstBaseline = !options.baseline.empty();
    for (int round = 0; round < options.rounds; ++round) {
        // Each goes first in turn, so that none always meets the server just
        // after another's burst of postings.
        double zandrel = 0;
        double client = 0;
        double earlier = 0;
        const int contestants = againstBaseline ? 3 : 2;
        for (int turn = 0; turn < contestants; ++turn) {
            switch ((round + turn) % contestants) {
            case 0:
                zandrel =
                    RunZandrelPosting(options, options.zandrel, replies, base / "zandrel-post");
                break;
            case 1:
                client = RunOneByOnePosting(options, replies, round);
                break;
            default:
                earlier =
                    RunZandrelPosting(options, options.baseline, replies, base / "baseline-post");
                break;
            }
        }
        zandrelSeconds.push_back(zandrel);
        oneByOne.Rates.push_back(options.post / client);
        oneByOne.ZandrelRatios.push_back(client / zandrel);
        if (againstBaseline) {
            baseline.Rates.push_back(options.post / earlier);
            baseline.ZandrelRatios.push_back(earlier / zandrel);
        }
    }
    std::printf("Posting %d replies to %s on 127.0.0.1:%d, %d rounds\n", options.post,
                options.group.c_str(), options.port, options.rounds);
    std::vector<Contestant> others{oneByOne};
    if (againstBaseline)
        others.push_back(baseline);
    PrintContest(options.post, zandrelSeconds, others, "replies/s");
    fs::remove_all(base);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const bench::Arguments arguments(argc, argv, {"--mime"});
    Options options;
    options.port = arguments.Int("--port", options.port);
    options.count = arguments.Int("--count", options.count);
    options.small = arguments.Int("--small", options.small);
    options.rounds = arguments.Int("--rounds", options.rounds, 1);
    options.group = arguments.Text("--group", "");
    options.zandrel = arguments.Text("--zandrel", bench::ExeDirectory() + "/zandrel");
    options.baseline = arguments.Text("--baseline", "");
    options.mime = arguments.Has("--mime");
    options.post = arguments.Has("--post") ? arguments.Int("--post", 0, 1) : 0;
    options.suckRounds = arguments.Int("--suck-rounds", options.suckRounds, 0);
    if (options.group.empty())
        options.group = options.post > 0 ? "zandrel.bench.post"
                        : options.mime   ? "zandrel.bench.mime"
                                         : "zandrel.bench";
    try {
        if (options.post > 0)
            return PostingContest(options);
        PrepareGroup(options, options.count);
        const fs::path base =
            fs::temp_directory_path() / ("bench_get_articles." + std::to_string(::getpid()));
        fs::create_directories(base);

        const NewsSource source{options.port, options.group, options.zandrel};
        const ChildResult small = RunZandrel(source, options.small, base);
        const double n = options.count;
        std::vector<double> zandrelSeconds;
        Contestant limit{"limit (128 in flight)", options.mime ? ">= 0.4" : ">= 0.5", {}, {}};
        Contestant blocking{"blocking client", ">= 0.7", {}, {}};
        Contestant suck{"suck", ">= 1.0", {}, {}};
        Contestant alone{"run alone, no windows", "", {}, {}};
        long largeRssKb = 0;
        int zandrelStatus = 0;
        long suckFiles = 0;
        int suckStatus = 0;
        const auto add = [&](Contestant& other, double seconds, double zandrel) {
            other.Rates.push_back(n / seconds);
            other.ZandrelRatios.push_back(seconds / zandrel);
        };
        for (int round = 0; round < options.rounds; ++round) {
            const ChildResult large = RunZandrel(source, options.count, base);
            zandrelSeconds.push_back(large.seconds);
            add(limit, RunLimitClient(source, options.count), large.seconds);
            add(blocking, RunBlockingClient(source, options.count), large.seconds);
            if (round < options.suckRounds) {
                const ChildResult sucked = RunSuck(source, options.count, base);
                suckFiles = FilesIn(base / "suck" / "msgs");
                suckStatus = sucked.status;
                add(suck, sucked.seconds, large.seconds);
            }
            add(alone, RunWithoutWindows(options, options.count, base), large.seconds);
            largeRssKb = std::max(largeRssKb, large.maxRssKb);
            if (large.status != 0)
                zandrelStatus = large.status;
        }
        std::printf("Get Articles over %d articles of %s%s on 127.0.0.1:%d, %d rounds\n",
                    options.count, options.group.c_str(), options.mime ? " (MIME mix)" : "",
                    options.port, options.rounds);
        std::vector<Contestant> others{limit, blocking, alone};
        if (!suck.Rates.empty())
            others.insert(others.begin() + 2, suck);
        PrintContest(n, zandrelSeconds, others, "art/s");
        std::printf("  zandrel exit status %d; suck exit status %d, %ld files\n", zandrelStatus,
                    suckStatus, suckFiles);
        std::printf("  zandrel peak memory: %ld KiB for %d articles, %ld KiB for %d (ratio %.2f)\n",
                    small.maxRssKb, options.small, largeRssKb, options.count,
                    static_cast<double>(largeRssKb) / static_cast<double>(small.maxRssKb));
        fs::remove_all(base);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_get_articles: %s\n", error.what());
        return 1;
    }
    return 0;
}
