// HEADERS.DAT: a message's full header fields beside its 25-character QWK
// header block, for readers and BBS software that read it.
//
// The file is INI-style text, lines ended by CR LF. Each message has one
// section, named by the byte offset of its header block in the message file
// (MESSAGES.DAT in a packet, <QwkId>.MSG in a reply packet) written in
// hexadecimal without a prefix: the first message after the banner block is
// "[80]". A section's lines are "Key: value" (the key's case does not count
// when read; spaces around the value are not part of it). Keys used here:
//   Utf8          "true" when the packet's text and these values are UTF-8
//   Message-ID    the article's Message-ID
//   In-Reply-To   the Message-ID it answers (the last of its References)
//   References    the article's References, whole
//   WhenWritten   yyyyMMddhhmmss followed by the zone as +hhmm or -hhmm
//   Sender        the whole From header
//   Organization  the article's Organization
//   Subject, To   the whole subject, and whom it is addressed to
// Other keys a reader writes are kept as read. Values are one line each, in
// the packet's character set.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qwk {

inline constexpr const char* HeadersFileName = "HEADERS.DAT";

struct HeadersSection {
    std::uint64_t Offset = 0; // of the message's header block in its file
    std::vector<std::pair<std::string, std::string>> Fields;

    // The value of the first field of that name, letter case aside; empty
    // when there is none.
    std::string Value(std::string_view key) const;
    // Adds the field unless the value is empty; line ends in it become spaces.
    void Add(std::string key, std::string_view value);

    bool operator==(const HeadersSection&) const = default;
};

std::string HeadersDatText(const std::vector<HeadersSection>& sections);

// The sections of a run, held on disk rather than in memory until the packet
// is made: a run of any length keeps a few kilobytes of them. The file has no
// name, so a run that dies leaves nothing behind.
class HeadersSpool {
public:
    // In a file of the directory, or of the system's temporary directory
    // where that cannot hold one.
    explicit HeadersSpool(const std::string& directory);
    ~HeadersSpool();
    HeadersSpool(const HeadersSpool&) = delete;
    HeadersSpool& operator=(const HeadersSpool&) = delete;

    void Add(const HeadersSection& section);
    // Adds every section so far to the directory's HEADERS.DAT, as
    // AppendHeadersFile does, and throws as it does.
    void AppendTo(const std::string& directory);

private:
    std::FILE* file_ = nullptr;
};

// The sections of the text in their order; lines outside a section, and
// sections whose name is not a hexadecimal number, are skipped.
std::vector<HeadersSection> ParseHeadersDat(std::string_view text);

// Adds the sections to the directory's HEADERS.DAT, making it when there is
// none; throws std::runtime_error naming the file when it cannot be written.
void AppendHeadersFile(const std::string& directory, const std::vector<HeadersSection>& sections);

// The sections of the directory's HEADERS.DAT; none when there is none.
std::vector<HeadersSection> ReadHeadersFile(const std::string& directory);

// The section for the header block at this offset, or none.
const HeadersSection* FindSection(const std::vector<HeadersSection>& sections,
                                  std::uint64_t offset);

// The Message-ID a References header ends with; empty when none.
std::string LastReference(std::string_view references);

} // namespace qwk
