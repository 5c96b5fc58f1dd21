// Every article of the corpus in tests/qwk/article_corpus/, made into QWK
// messages as Get Articles makes them, against the text a reader shows.
//
// NAME.article is the article as the server sends it (LF line ends in the
// file, CR LF on the wire). NAME.expected is what a reader of the packet
// sees: an optional first line "packet: <character set>" (UTF-8 unless it
// says so), the From and Subject fields of the message header, then the
// message's text lines in UTF-8, split where the packet's line end is, with
// control characters written as ^A and so on. A second message of the
// article starts after a line "=== next message ===".
#include "core/settings.h"
#include "mime/article_decoder.h"
#include "mime/packet_charset.h"
#include "qwk/retrieval_rules.h"
#include "qwk_format/qwk_header.h"
#include "qwk_format/qwk_message_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

std::vector<mime::HeaderField> HeaderFields(const std::string& block) {
    std::vector<mime::HeaderField> fields;
    std::size_t start = 0;
    while (start < block.size()) {
        std::size_t end = block.find("\r\n", start);
        if (end == std::string::npos)
            end = block.size();
        const std::string line = block.substr(start, end - start);
        start = end + 2;
        if ((line[0] == ' ' || line[0] == '\t') && !fields.empty()) {
            fields.back().Value += line; // unfolded
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::size_t value = line.find_first_not_of(' ', colon + 1);
        fields.push_back(
            {line.substr(0, colon), value == std::string::npos ? "" : line.substr(value)});
    }
    return fields;
}

std::string Visible(const std::string& utf8) {
    std::string out;
    for (char c : utf8) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
            out += '^';
            out += static_cast<char>(c + '@');
        } else {
            out += c;
        }
    }
    return out;
}

std::string TrimmedRight(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The messages Get Articles writes for the article, as a reader sees them.
std::string ReaderView(const std::string& article, mime::PacketCharset charset) {
    const std::string wire = WithCrLf(article);
    const std::size_t split = wire.find("\r\n\r\n");
    const std::string headerBlock = wire.substr(0, split);
    const std::string body = split == std::string::npos ? "" : wire.substr(split + 4);
    const mime::DecodedArticle decoded = mime::DecodeArticle(HeaderFields(headerBlock), body);

    qwk::ArticleHeaders headers;
    headers.From = mime::ToPacketCharset(decoded.From, charset);
    headers.Subject = mime::ToPacketCharset(decoded.Subject, charset);
    NewsGroupRecord group;
    group.Name = "zandrel.corpus";
    group.Conference = 1;
    qwk::StringSink sink;
    qwk::MessageWriter writer(sink);
    writer.SetCharset(charset);
    std::string scratch;
    qwk::SplitIntoMessages(
        mime::ToPacketCharset(decoded.Body, charset), DefaultLinesPerMessage, scratch,
        [&](std::string_view lines, bool moreFollows) {
            writer.WriteMessage(headers, 1, group, lines, moreFollows);
        },
        mime::QwkLineEnd(charset));

    std::string view;
    for (std::size_t at = 0; at + qwk::BlockSize <= sink.Bytes.size();) {
        qwk::Block header;
        std::copy_n(sink.Bytes.data() + at, qwk::BlockSize, header.begin());
        const std::size_t blocks = std::stoul(qwk::HeaderText(header, qwk::header::BlockCount));
        const std::string text =
            TrimmedRight(sink.Bytes.substr(at + qwk::BlockSize, (blocks - 1) * qwk::BlockSize));
        at += blocks * qwk::BlockSize;
        if (!view.empty())
            view += "=== next message ===\n";
        auto field = [&](qwk::HeaderField which) {
            return mime::FromPacketCharset(TrimmedRight(qwk::HeaderText(header, which)), charset);
        };
        view += "From: " + field(qwk::header::From) + "\n";
        view += "Subject: " + field(qwk::header::Subject) + "\n";
        const char lineEnd = mime::QwkLineEnd(charset);
        std::size_t start = 0;
        for (std::size_t end; (end = text.find(lineEnd, start)) != std::string::npos;
             start = end + 1)
            view +=
                Visible(mime::FromPacketCharset(text.substr(start, end - start), charset)) + "\n";
        if (start < text.size())
            view += Visible(mime::FromPacketCharset(text.substr(start), charset)) + "\n";
    }
    return view;
}

std::vector<std::string> CorpusNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(ZANDREL_ARTICLE_CORPUS))
        if (entry.path().extension() == ".article")
            names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ArticleCorpus : public testing::TestWithParam<std::string> {};

TEST_P(ArticleCorpus, ReadsInThePacketAsExpected) {
    const fs::path directory(ZANDREL_ARTICLE_CORPUS);
    const std::string article = ReadFile(directory / (GetParam() + ".article"));
    std::string expected = ReadFile(directory / (GetParam() + ".expected"));
    mime::PacketCharset charset = mime::PacketCharset::Utf8;
    if (expected.rfind("packet: ", 0) == 0) {
        const std::size_t end = expected.find('\n');
        const auto named = CharacterSetNamed(expected.substr(8, end - 8));
        ASSERT_TRUE(named.has_value());
        charset = *named;
        expected.erase(0, end + 1);
    }
    EXPECT_EQ(ReaderView(article, charset), expected);
}

INSTANTIATE_TEST_SUITE_P(Corpus, ArticleCorpus, testing::ValuesIn(CorpusNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace
