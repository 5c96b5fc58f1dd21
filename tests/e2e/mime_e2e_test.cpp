// `zandrel BATCH` against the local news server over articles in the shapes
// Usenet carries them (encoded words, transfer encodings, charsets, multipart,
// HTML, flowed text, and none of it), once for each character set a packet
// can be written in: what reaches MESSAGES.DAT is the readable text in that
// set, and a plain ASCII article is written exactly as before decoding.
#include "core/settings.h"
#include "mime/packet_charset.h"
#include "qwk/retrieval_rules.h"
#include "qwk_format/qwk_message_writer.h"
#include "support/blocking_nntp_client.h"
#include "support/local_news_server.h"
#include "support/program_run.h"
#include "support/reply_packet_builder.h"
#include "support/temp_directory.h"

#include "qwk_format/messages_dat_test_reader.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One article to post and what its message in the packet must show. Articles() fills it by
// position, so its initialisers follow this field order exactly, from What through
// WrittenAsBefore.
struct Article {
    // Label for the article, used in the post failure message and in SCOPED_TRACE so a failing
    // check names the article.
    const char* What;
    std::string From;    // as posted
    std::string Subject; // as posted
    std::string Headers; // further header lines, each ended by CR LF
    std::string Body;
    // What the packet shows, in UTF-8; ExpectedSender is the From field of
    // the header block before it is cut to its width.
    std::string ExpectedFrom;
    std::string ExpectedSender;
    std::string ExpectedSubject;
    // ExactBody: the body lines are exactly these; otherwise each of them is
    // part of a body line, in this order.
    std::vector<std::string> BodyLines;
    // When false, each BodyLines entry only has to be found inside some body line, and the matches
    // must come in order.
    bool ExactBody = true;
    // Wire text that must not survive into the message's text.
    std::vector<std::string> Absent = {"=C3", "=E9", "=?", "Content-", "<p>", "<html", "&"};
    // The message must be byte for byte what the program wrote before it
    // decoded articles.
    bool WrittenAsBefore = false;
};

// UTF-8 source text for the base64 article; its expected BodyLines repeat these two lines decoded.
const std::string Base64Text =
    "Base64 text: caf\u00e9, na\u00efve, Z\u00fcrich.\r\nSecond line.\r\n";
// One base64 line with no breaks in it. Its first 24 characters later stand for the whole encoding
// in the Absent check.
const std::string Base64Body = QByteArray::fromStdString(Base64Text).toBase64().toStdString();
// 60 characters; in UTF-8 the 25th byte of the header field starts "ü".
const std::string LongSubject =
    "Gr\u00fc\u00dfe aus K\u00f6ln, Hr. M\u00fcller: ein Betreff von sechzig Zeichen.";
// The attachment is 14 bytes: 5 for "notes", 3 control bytes and 6 for " bytes". That is the count
// the attachment placeholder line must report.
const std::string AttachmentBody = QByteArray("notes\x01\x02\x03 bytes").toBase64().toStdString();

// Builds the articles in posting order. The suite posts them in this order and the test matches
// message i to article i, so reordering this list moves both together. It is called several times
// and must return the same list each time.
std::vector<Article> Articles() {
    const std::string mime = "MIME-Version: 1.0\r\n";
    const std::string utf8Plain = mime + "Content-Type: text/plain; charset=UTF-8\r\n";
    // Most entries keep the default Absent list. The malformed-word and plain-ASCII entries pass
    // an empty list because their Subject lines legitimately keep "=?" and "=C3" in the text. HTML
    // only replaces the list with its own markup and CSS.
    std::vector<Article> articles = {
        {"encoded words in From and Subject",
         "=?UTF-8?Q?Andr=C3=A9_M=C3=BCller?= <andre@example.org>",
         "=?UTF-8?B?" + QByteArray::fromStdString(LongSubject).toBase64().toStdString() + "?=",
         "",
         "Encoded words in From and Subject.\r\n",
         "Andr\u00e9 M\u00fcller <andre@example.org>",
         "Andr\u00e9 M\u00fcller",
         LongSubject,
         {"Encoded words in From and Subject."}},
        {"quoted-printable with soft line breaks",
         "Ann <ann@example.org>",
         "=?UTF-8?Q?caf=C3=A9?= =?UTF-8?Q?_cr=C3=A8me?= in QP",
         utf8Plain + "Content-Transfer-Encoding: quoted-printable\r\n",
         "Le caf=C3=A9 est pr=C3=AAt, et cette ligne est assez longue pour qu'on la c=\r\n"
         "oupe par une rupture douce.\r\nA =3D B\r\n",
         "Ann <ann@example.org>",
         "Ann",
         "caf\u00e9 cr\u00e8me in QP",
         // Joined, the line is longer than a reader's screen and wraps.
         {"Le caf\u00e9 est pr\u00eat, et cette ligne est assez longue pour qu'on la coupe par "
          "une",
          "rupture douce.", "A = B"}},
        {"base64",
         "Ann <ann@example.org>",
         "Base64 body",
         utf8Plain + "Content-Transfer-Encoding: base64\r\n",
         Base64Body + "\r\n",
         "Ann <ann@example.org>",
         "Ann",
         "Base64 body",
         {"Base64 text: caf\u00e9, na\u00efve, Z\u00fcrich.", "Second line."}},
        // Characters that are 0xE3 in a single-byte set, and in UTF-8 the
        // lead byte of each of the Japanese ones.
        {"8bit UTF-8, raw UTF-8 subject",
         "bob@example.org (Bob B\u00e9b\u00e9)",
         "Gr\u00fc\u00dfe in raw UTF-8",
         utf8Plain + "Content-Transfer-Encoding: 8bit\r\n",
         "Gr\u00fc\u00dfe aus S\u00e3o Paulo: \u03c0 = 3.14\r\n"
         "\u3053\u3093\u306b\u3061\u306f\r\n",
         "bob@example.org (Bob B\u00e9b\u00e9)",
         "Bob B\u00e9b\u00e9",
         "Gr\u00fc\u00dfe in raw UTF-8",
         {"Gr\u00fc\u00dfe aus S\u00e3o Paulo: \u03c0 = 3.14", "\u3053\u3093\u306b\u3061\u306f"}},
        {"Latin-1",
         "Ann <ann@example.org>",
         "=?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=",
         mime + "Content-Type: text/plain; charset=ISO-8859-1\r\n"
                "Content-Transfer-Encoding: 8bit\r\n",
         "Caf\xE9 cr\xE8me br\xFBl\xE9\x65 in S\xE3o Paulo\r\n",
         "Ann <ann@example.org>",
         "Ann",
         "Gr\u00fc\u00dfe aus K\u00f6ln",
         {"Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e in S\u00e3o Paulo"}},
        {"Windows-1252 without MIME",
         "Ann <ann@example.org>",
         "Old reader",
         "",
         "He said \x93hello\x94, paid 5 \x80 \x96 it\x92s fine.\r\n",
         "Ann <ann@example.org>",
         "Ann",
         "Old reader",
         {"He said \u201chello\u201d, paid 5 \u20ac \u2013 it\u2019s fine."}},
        {"multipart/alternative",
         "Ann <ann@example.org>",
         "Alternative",
         mime + "Content-Type: multipart/alternative; boundary=\"alt\"\r\n",
         "--alt\r\nContent-Type: text/plain; charset=UTF-8\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
         "Plain part: caf=C3=A9 cr=C3=A8me.\r\n"
         "--alt\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
         "<html><body><p>HTML part: <b>caf&eacute;</b></p></body></html>\r\n--alt--\r\n",
         "Ann <ann@example.org>",
         "Ann",
         "Alternative",
         {"Plain part: caf\u00e9 cr\u00e8me."}},
        {"multipart/mixed with an attachment",
         "Ann <ann@example.org>",
         "Mixed",
         mime + "Content-Type: multipart/mixed; boundary=\"mix\"\r\n",
         "This is a multi-part message in MIME format.\r\n"
         "--mix\r\nContent-Type: text/plain; charset=UTF-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\nSee the attached notes, caf\u00e9.\r\n"
         "--mix\r\nContent-Type: application/octet-stream; name=\"notes.bin\"\r\n"
         "Content-Disposition: attachment; filename=\"notes.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n" +
             AttachmentBody + "\r\n--mix--\r\n",
         "Ann <ann@example.org>",
         "Ann",
         "Mixed",
         {"See the attached notes, caf\u00e9.", "",
          "[Attachment: notes.bin, application/octet-stream, 14 bytes, not included]"}},
        {"HTML only",
         "Ann <ann@example.org>",
         "HTML only",
         mime + "Content-Type: text/html; charset=UTF-8\r\n",
         "<html><head><style>p { color: red }</style></head><body>\r\n"
         "<p>Only HTML: <b>caf\u00e9</b> &amp; cr&egrave;me</p></body></html>\r\n",
         "Ann <ann@example.org>",
         "Ann",
         "HTML only",
         {"Only HTML: caf\u00e9 & cr\u00e8me"},
         false,
         {"<p>", "<b>", "&amp;", "&egrave;", "color"}},
        {"format=flowed",
         "Ann <ann@example.org>",
         "Flowed",
         mime + "Content-Type: text/plain; charset=UTF-8; format=flowed\r\n"
                "Content-Transfer-Encoding: 8bit\r\n",
         "This paragraph is flowed, and its \r\nlines join into one, caf\u00e9.\r\n",
         "Ann <ann@example.org>",
         "Ann",
         "Flowed",
         {"This paragraph is flowed, and its lines join into one, caf\u00e9."}},
        {"malformed encoded word",
         "Ann <ann@example.org>",
         "Broken =?UTF-8?Q?caf=C3=A9 word",
         "",
         "The subject stays as it was written.\r\n",
         "Ann <ann@example.org>",
         "Ann",
         "Broken =?UTF-8?Q?caf=C3=A9 word",
         {"The subject stays as it was written."},
         true,
         {}},
        {"unknown charset",
         "Ann <ann@example.org>",
         "Unknown charset",
         mime + "Content-Type: text/plain; charset=x-unknown\r\n"
                "Content-Transfer-Encoding: 8bit\r\n",
         "UTF-8 here: caf\u00e9\r\nWindows-1252 here: na\xEFve\r\n",
         "Ann <ann@example.org>",
         "Ann",
         "Unknown charset",
         {"UTF-8 here: caf\u00e9", "Windows-1252 here: na\u00efve"}},
        {"plain ASCII without MIME",
         "Plain Sender <plain@example.org>",
         "Plain ASCII: =C3=A9 stays as written",
         "",
         "A plain article.\r\n.starts with a dot\r\ntrailing spaces   \r\n\tindented by a tab\r\n"
         "=C3=A9 and =?UTF-8?Q?x?= stay as written <p>&amp;\r\n\r\nlast line\r\n",
         "Plain Sender <plain@example.org>",
         "Plain Sender",
         "Plain ASCII: =C3=A9 stays as written",
         {"A plain article.", ".starts with a dot", "trailing spaces", "\tindented by a tab",
          "=C3=A9 and =?UTF-8?Q?x?= stay as written <p>&amp;", "", "last line"},
         true,
         {},
         true},
    };
    // An encoded payload counts as absent wire text only for the article that carries it. A body
    // left undecoded then fails the check, while other articles are not searched for it.
    for (Article& article : articles) {
        if (article.Body.find(Base64Body.substr(0, 24)) != std::string::npos)
            article.Absent.push_back(Base64Body.substr(0, 24));
        if (article.Body.find(AttachmentBody) != std::string::npos)
            article.Absent.push_back(AttachmentBody);
    }
    // A fresh copy each call, so tests may not share edits through it.
    return articles;
}

// One character set to run: Name goes into the Character Set line of ZANDREL.INI, TestName becomes
// the test name suffix, and Charset selects the expected bytes.
struct CharsetCase {
    const char* Name; // as ZANDREL.INI spells it
    const char* TestName;
    mime::PacketCharset Charset;
};

// Lets gtest show the parameter by its INI spelling in failure messages, instead of a byte dump of
// the struct.
void PrintTo(const CharsetCase& charset, std::ostream* out) {
    *out << charset.Name;
}

// The UTF-8 text as the packet's set holds it, for the characters the
// articles above use.
std::string InSet(const std::string& utf8, mime::PacketCharset charset) {
    // A UTF-8 packet holds the text unchanged, so no mapping is needed.
    if (charset == mime::PacketCharset::Utf8)
        return utf8;
    // A code point with the bytes that stand for it in CP437 and in ISO-8859-1.
    struct Character {
        char32_t CodePoint;
        const char* Cp437;
        const char* Latin1;
    };
    // Every non-ASCII code point used in the expected strings above must have a row here. The
    // lower rows give both sets the same ASCII replacement.
    static const Character characters[] = {{U'\u00e8', "\x8A", "\xE8"},
                                           {U'\u00e9', "\x82", "\xE9"},
                                           {U'\u00ea', "\x88", "\xEA"},
                                           {U'\u00ef', "\x8B", "\xEF"},
                                           {U'\u00f6', "\x94", "\xF6"},
                                           {U'\u00fb', "\x96", "\xFB"},
                                           {U'\u00fc', "\x81", "\xFC"},
                                           {U'\u00df', "\xE1", "\xDF"},
                                           // Missing from the set, or the line end byte there.
                                           {U'\u00e3', "a", "a"},
                                           {U'\u03c0', "pi", "pi"},
                                           {U'\u20ac', "EUR", "EUR"},
                                           {U'\u2013', "-", "-"},
                                           {U'\u2019', "'", "'"},
                                           {U'\u201c', "\"", "\""},
                                           {U'\u201d', "\"", "\""},
                                           {U'\u3053', "?", "?"},
                                           {U'\u3093', "?", "?"},
                                           {U'\u306b', "?", "?"},
                                           {U'\u3061', "?", "?"},
                                           {U'\u306f', "?", "?"}};
    // Walks the text by code point, so a multi-byte UTF-8 character maps as one unit. For example,
    // "café" becomes "caf" followed by the é row's bytes for the set.
    std::string text;
    for (const char32_t c : QString::fromStdString(utf8).toUcs4()) {
        // ASCII passes through unchanged in both single-byte sets.
        if (c < 0x80) {
            text.push_back(static_cast<char>(c));
            continue;
        }
        const auto found =
            std::find_if(std::begin(characters), std::end(characters),
                         [c](const Character& known) { return known.CodePoint == c; });
        // A code point missing from the table records a non-fatal failure and is dropped, so the
        // rest of the line is still compared.
        if (found == std::end(characters)) {
            ADD_FAILURE() << "no test mapping for U+" << std::hex << static_cast<unsigned>(c);
            continue;
        }
        // Any set other than CP437 reaches this line as ISO-8859-1 and takes that column.
        text += charset == mime::PacketCharset::Cp437 ? found->Cp437 : found->Latin1;
    }
    return text;
}

// What a header field shows: the first bytes that fit, in UTF-8 whole
// characters only.
std::string FieldText(std::string text, std::size_t width, mime::PacketCharset charset) {
    // For UTF-8 the cut moves back while the byte at the cut is a continuation byte (10xxxxxx).
    // With LongSubject and a width of 25, index 24 starts "ü" and index 25 continues it, so the
    // cut falls to 24 and "ü" is dropped whole.
    if (text.size() > width) {
        std::size_t cut = width;
        while (charset == mime::PacketCharset::Utf8 && cut > 0 &&
               (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
    }
    // Trailing spaces are removed, so a cut that ends just after a space matches the field as it
    // is read back.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Qt replaces malformed UTF-8 sequences when it decodes, so only valid text comes back byte for
// byte after the round trip.
bool ValidUtf8(const std::string& text) {
    return QString::fromStdString(text).toStdString() == text;
}

// Each message as it is stored: its header block and text blocks.
std::vector<std::string> StoredMessages(const std::string& file) {
    // Starts after the first block, which is the packet header and not a message.
    std::vector<std::string> messages;
    std::size_t at = qwk::BlockSize;
    // Stops once less than a full block remains, so trailing bytes shorter than a block are
    // ignored.
    while (at + qwk::BlockSize <= file.size()) {
        qwk::Block header;
        std::copy_n(file.data() + at, qwk::BlockSize, header.begin());
        // The leading "0" gives stoul a digit when the field is empty. An empty field then counts
        // as zero and ends the walk instead of throwing.
        const std::size_t blocks =
            std::stoul("0" + qwk::HeaderText(header, qwk::header::BlockCount));
        if (blocks == 0)
            break;
        // Each slice is the message header block followed by its text blocks, as many as the
        // header's block count says.
        messages.push_back(file.substr(at, blocks * qwk::BlockSize));
        at += blocks * qwk::BlockSize;
    }
    return messages;
}

// A message's lines as a reader splits them: at each 0xE3 in the test
// reader's text for the single-byte sets; at LF in UTF-8, where 0xE3 leads
// characters. The block padding after the last line is dropped.
std::vector<std::string> MessageLines(const ReadBackMessage& read, const std::string& stored,
                                      mime::PacketCharset charset) {
    // UTF-8 text is taken raw from the stored message after its header block and split at LF. The
    // single-byte sets use the test reader's text.
    const std::string text =
        charset == mime::PacketCharset::Utf8 ? stored.substr(qwk::BlockSize) : read.text;
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Only pieces followed by an LF are kept, which drops the padding after the last line end.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// The article as the program wrote it before it decoded articles: raw From,
// Subject and body, lines cut as Get Articles cuts them.
std::string WrittenBeforeDecoding(const std::string& article, std::int32_t number,
                                  const std::string& group, mime::PacketCharset charset) {
    // Expects the raw article as the server returns it, with CR LF line ends and a blank line
    // between header and body.
    const std::size_t split = article.find("\r\n\r\n");
    qwk::ArticleHeaders headers;
    const std::pair<std::string, std::string*> fields[] = {
        {"From: ", &headers.From}, {"Subject: ", &headers.Subject}, {"Date: ", &headers.Date}};
    // Only From, Subject and Date are taken, by prefix match. A header repeated later overwrites
    // the earlier value.
    for (std::size_t start = 0; start < split;) {
        const std::size_t end = article.find("\r\n", start);
        const std::string line = article.substr(start, end - start);
        for (const auto& [name, field] : fields)
            if (line.rfind(name, 0) == 0)
                *field = line.substr(name.size());
        // Skips the CR LF that ended this header line.
        start = end + 2;
    }
    NewsGroupRecord record;
    record.Name = group;
    // Conference 1 matches the GROUPS.DAT line the test writes for the group.
    record.Conference = 1;
    qwk::StringSink sink;
    qwk::MessageWriter writer(sink);
    writer.SetCharset(charset);
    std::string scratch;
    // A body longer than DefaultLinesPerMessage lines calls back more than once, with moreFollows
    // true on every part but the last. The writer appends each part to the same sink.
    qwk::SplitIntoMessages(
        article.substr(split + 4), DefaultLinesPerMessage, scratch,
        [&](std::string_view lines, bool moreFollows) {
            writer.WriteMessage(headers, number, record, lines, moreFollows);
        },
        mime::QwkLineEnd(charset));
    // The whole expected message bytes, compared directly with the stored message.
    return sink.Bytes;
}

// Articles are posted once per suite and shared by all three charset instances. Setup problems go
// into failure_, not assertions, and every test checks that field first.
class MimeE2E : public testing::TestWithParam<CharsetCase> {
protected:
    static void SetUpTestSuite() {
        // A fresh group per run, so articles from earlier runs do not change the count or the
        // numbering.
        group_ = UniqueGroupName("zandrel.mime");
        if (!NewsdSucceeds("newgroup " + group_)) {
            failure_ = "is scripts/newsd running?";
            return;
        }
        BlockingNntpClient client;
        if (!client.connect("127.0.0.1", NewsdPort())) {
            failure_ = client.lastReply();
            return;
        }
        // Posting follows Articles() order, so article number first_ + i belongs to Articles()[i].
        for (const Article& article : Articles()) {
            const auto posted = client.post("From: " + article.From + "\r\nNewsgroups: " + group_ +
                                            "\r\nSubject: " + article.Subject + "\r\n" +
                                            article.Headers + "\r\n" + article.Body);
            if (!posted.ok) {
                failure_ = std::string(article.What) + ": " + posted.reason;
                return;
            }
        }
        const auto range = client.group(group_);
        // A group count that differs from the article list means the index match between messages
        // and articles would not hold.
        if (!range || range->count != static_cast<std::int64_t>(Articles().size())) {
            failure_ = "the group does not hold every article";
            return;
        }
        first_ = range->first;
        // received_[i] is the raw article numbered first_ + i, with an empty string when the
        // server returned none.
        for (std::int64_t n = range->first; n <= range->last; ++n)
            received_.push_back(client.article(n).value_or(""));
    }

    // A crash or kill reports exit code -1, so the caller's check for 0 fails and prints stdout
    // and stderr together.
    static std::string RunBatch(const std::string& directory, int& exitCode) {
        const ProgramRun run = RunProgram(directory);
        exitCode = run.exitStatus == QProcess::NormalExit ? run.exitCode : -1;
        return run.output + run.errors;
    }

    // Static members shared by every parameter instance of the suite, filled once in
    // SetUpTestSuite.
    static inline std::string group_;
    static inline std::string failure_;
    static inline std::int64_t first_ = 0;
    static inline std::vector<std::string> received_;
};

TEST_P(MimeE2E, EveryArticleReadsInThePacketsCharacterSet) {
    ASSERT_TRUE(failure_.empty()) << failure_;
    const mime::PacketCharset charset = GetParam().Charset;
    TempWorkDirectory dir(false);
    TempWorkDirectory::Write(
        dir.File("ZANDREL.INI"),
        "[NNTP]\r\nNNTP Server=127.0.0.1\r\nNNTP Remote Port=" + std::to_string(NewsdPort()) +
            "\r\n[Qwk]\r\nQwk ID=MIME\r\nCharacter Set=" + GetParam().Name + "\r\n");
    // The group with conference 1 and last read 0, so every posted article is fetched.
    TempWorkDirectory::Write(dir.File("GROUPS.DAT"), group_ + " 1 0\r\n");
    // The packet is expected under WORK, named after the Qwk ID as MIME.QWK.
    fs::create_directory(dir.File("WORK"));
    int exitCode = -1;
    const std::string output = RunBatch(dir.Path(), exitCode);
    ASSERT_EQ(exitCode, 0) << output;

    std::string file;
    // Takes MESSAGES.DAT from the packet archive. It is written to disk because ReadMessagesDat
    // reads from a path.
    for (const auto& [name, bytes] : ReadZipArchive(dir.File("WORK/MIME.QWK")))
        if (name == "MESSAGES.DAT")
            file = bytes;
    TempWorkDirectory::Write(dir.File("MESSAGES.DAT"), file);
    const ReadBackPacket packet = ReadMessagesDat(dir.File("MESSAGES.DAT"));
    // The raw stored messages serve the byte-for-byte comparison, the Absent search and the UTF-8
    // line split.
    const std::vector<std::string> stored = StoredMessages(file);
    const std::vector<Article> articles = Articles();
    ASSERT_TRUE(packet.wellFormed);
    ASSERT_EQ(packet.messages.size(), articles.size());
    ASSERT_EQ(stored.size(), articles.size());

    for (std::size_t i = 0; i < articles.size(); ++i) {
        const Article& article = articles[i];
        SCOPED_TRACE(article.What);
        const ReadBackMessage& message = packet.messages[i];
        // Message numbers are the server's article numbers, consecutive from first_.
        EXPECT_EQ(message.Field(qwk::header::MessageNumber), std::to_string(first_ + i));
        // The From field holds the sender's name only, converted to the packet's set and cut to
        // the field width.
        EXPECT_EQ(
            message.Field(qwk::header::From),
            FieldText(InSet(article.ExpectedSender, charset), qwk::header::From.width, charset));
        EXPECT_EQ(message.Field(qwk::header::Subject),
                  FieldText(InSet(article.ExpectedSubject, charset), qwk::header::Subject.width,
                            charset));
        // Only an article that needs no decoding is checked against the bytes written before
        // articles were decoded.
        if (article.WrittenAsBefore) {
            EXPECT_EQ(stored[i],
                      WrittenBeforeDecoding(received_[i], static_cast<std::int32_t>(first_ + i),
                                            group_, charset));
        }

        std::vector<std::string> lines = MessageLines(message, stored[i], charset);
        // Readers take an ISO-8859-1 packet for CP437 unless its kludge says.
        if (charset == mime::PacketCharset::Latin1) {
            // The kludge comes after the Subject and From lines. Erasing it lets the index checks
            // below be the same for every set.
            ASSERT_GE(lines.size(), 3u);
            EXPECT_EQ(lines[2], "\x01"
                                "CHRS: LATIN-1 2");
            lines.erase(lines.begin() + 2);
        }
        // At least Subject, From, a blank line, one body line, the blank line and the origin line.
        ASSERT_GE(lines.size(), 6u);
        EXPECT_EQ(lines[0], "Subject: " + InSet(article.ExpectedSubject, charset));
        EXPECT_EQ(lines[1], "From: " + InSet(article.ExpectedFrom, charset));
        EXPECT_EQ(lines[2], "");
        // Nothing split a line or the text's end: the origin line closes it.
        EXPECT_EQ(lines[lines.size() - 2], "");
        EXPECT_EQ(lines.back(), " * Origin: Internet Newsgroup - " + group_);
        // The body lies between the blank line after From and the blank line before the origin.
        const std::vector<std::string> body(lines.begin() + 3, lines.end() - 2);
        std::vector<std::string> expected;
        for (const std::string& line : article.BodyLines)
            expected.push_back(InSet(line, charset));
        if (article.ExactBody) {
            EXPECT_EQ(body, expected);
        } else {
            // Each search starts where the last match was, so parts must appear in order and two
            // parts may match the same line. After one miss, every later part also fails.
            auto at = body.begin();
            for (const std::string& part : expected) {
                at = std::find_if(at, body.end(), [&](const std::string& line) {
                    return line.find(part) != std::string::npos;
                });
                EXPECT_NE(at, body.end()) << "no line holds \"" << part << "\"";
            }
        }
        // Absent is checked against the stored bytes after the header block, where the Subject and
        // From lines are part of the text too.
        const std::string text = stored[i].substr(qwk::BlockSize);
        for (const std::string& wire : article.Absent)
            EXPECT_EQ(text.find(wire), std::string::npos) << wire;
        // UTF-8 packets only: every line and both header fields must be whole, valid UTF-8. This
        // catches a field cut in the middle of a character.
        if (charset == mime::PacketCharset::Utf8) {
            for (const std::string& line : lines)
                EXPECT_TRUE(ValidUtf8(line)) << line;
            EXPECT_TRUE(ValidUtf8(message.Field(qwk::header::From)));
            EXPECT_TRUE(ValidUtf8(message.Field(qwk::header::Subject)));
        }
    }
}

// Runs the suite once per packet set, naming each instance by TestName because gtest names allow
// no hyphens.
INSTANTIATE_TEST_SUITE_P(
    CharacterSets, MimeE2E,
    testing::Values(CharsetCase{"CP437", "Cp437", mime::PacketCharset::Cp437},
                    CharsetCase{"ISO-8859-1", "Latin1", mime::PacketCharset::Latin1},
                    CharsetCase{"UTF-8", "Utf8", mime::PacketCharset::Utf8}),
    [](const testing::TestParamInfo<CharsetCase>& info) { return info.param.TestName; });

} // namespace
