/*
 * Builds each QWK message of a packet and hands it to a ByteSink as whole blocks of BlockSize
 * bytes. WriteMessage first lays out the text: the Subject and From lines, an optional charset
 * kludge, a blank line, the article lines, a continuation notice and the Origin line. It pads that
 * text with spaces to a block boundary and then fills the reused header block from
 * ParseDateHeader, SenderName and FitField. It then records a HEADERS.DAT section at the current
 * file offset and writes the header followed by the text. SetFileOffset, SetHeadersSpool and
 * SetCharset affect only the messages written after they are called.
 */
#include "qwk_format/qwk_message_writer.h"

#include "ascii.h"
#include "mime/article_decoder.h"
#include "vxutil.h"

#include <array>

namespace qwk {
namespace {

constexpr std::array<const char*, 12> MonthNames{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Matches the three-letter English abbreviation in any case and returns its number as two digits.
// "Sep" is index 8, so it becomes month 9 and "09"; a full name such as "September", or anything
// else, gives "01".
std::string MonthNumber(const std::string& token) {
    const std::string upper = ascii::Upper(token);
    for (std::size_t i = 0; i < MonthNames.size(); ++i) {
        if (upper == MonthNames[i]) {
            const int month = static_cast<int>(i) + 1;
            return std::string(1, static_cast<char>('0' + month / 10)) +
                   static_cast<char>('0' + month % 10);
        }
    }
    return "01";
}

// A two-digit year ('5 Feb 96') is taken as it stands; otherwise the first two
// characters are dropped, so '1996' gives '96', and anything that does not
// leave exactly two characters gives "80".
std::string YearDigits(const std::string& token) {
    if (token.size() == 2 && IsDigit(token[0]) && IsDigit(token[1]))
        return token;
    // A four-character token is not checked for digits, so its last two characters are used
    // whatever they are.
    if (token.size() == 4)
        return token.substr(2);
    return "80";
}

void StripOneLeading(std::string& text, char c) {
    if (!text.empty() && text.front() == c)
        text.erase(0, 1);
}

void StripOneTrailing(std::string& text, char c) {
    if (!text.empty() && text.back() == c)
        text.pop_back();
}

// A header folded over thousands of lines would otherwise become one line
// of megabytes at the top of the text.
void AppendHeaderLine(std::string& text, std::string_view name, std::string_view value,
                      char lineEnd) {
    text.append(name);
    // The cut counts bytes: a 1500-byte Subject keeps its first 1000 bytes, followed by CutMarker.
    if (value.size() <= MaxHeaderLineValue) {
        text.append(value);
    } else {
        text.append(value.substr(0, MaxHeaderLineValue));
        text.append(CutMarker);
    }
    text.push_back(lineEnd);
}

} // namespace

std::string MessageWriter::FitField(std::string text, HeaderField field) const {
    // Text is cut here only in a UTF-8 packet; in CP437, and whenever the text already fits, it is
    // returned unchanged.
    if (charset_ != mime::PacketCharset::Utf8 || text.size() <= field.width)
        return text;
    // Cut before the character the width would split, not inside it.
    std::size_t cut = field.width;
    // text[cut] is the first byte past the width, and while it is a continuation byte (10xxxxxx)
    // the cut moves back. It stops on the lead byte, which is dropped too. With width 25 and a
    // three-byte character at bytes 24 to 26, text[25] is a continuation byte, cut stops at 24 and
    // 24 bytes remain.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    text.resize(cut);
    return text;
}

// "Mon, 5 Feb 96 10:30:00 GMT" gives Date "02-05-96" and Time "10:30". The weekday is dropped, "5"
// is padded to "05", "Feb" and "96" are mapped, and the time is cut to the field width.
DateAndTime ParseDateHeader(const std::string& dateValue) {
    std::string rest = dateValue;
    // A value that starts with a digit has no weekday, so its first token is already the day.
    if (rest.empty() || !IsDigit(rest.front()))
        VxGetNextToken(rest); // the weekday, as in 'Mon,'

    std::string day = VxGetNextToken(rest);
    if (day.size() < 2)
        day.insert(day.begin(), '0');
    const std::string month = MonthNumber(VxGetNextToken(rest));
    const std::string year = YearDigits(VxGetNextToken(rest));
    std::string time = VxGetNextToken(rest);
    // Only a colon in the third position is checked, so "9:30" falls back to "01:01".
    if (time.size() < 3 || time[2] != ':')
        time = "01:01";

    DateAndTime result;
    std::string date = month;
    date.append("-").append(day).append("-").append(year);
    result.Date = date.substr(0, header::Date.width);
    result.Time = time.substr(0, header::Time.width);
    return result;
}

std::string SenderName(const std::string& fromValue) {
    std::string name;
    // The angle form is tried first, so a value holding both " <" and " (" takes the part before
    // the angle bracket.
    if (const auto angle = fromValue.find(" <"); angle != std::string::npos) {
        name = fromValue.substr(0, angle);
        StripOneLeading(name, '"');
        StripOneTrailing(name, '"');
    } else if (const auto paren = fromValue.find(" ("); paren != std::string::npos) {
        name = fromValue.substr(paren + 2);
        StripOneLeading(name, '"');
        StripOneTrailing(name, '"');
        StripOneTrailing(name, ')');
    } else {
        name = fromValue;
    }
    return name;
}

std::string BannerLine() {
    return std::string("Produced by ") + ProducerName + " " + ProducerVersion +
           ", Usenet news for QWK readers";
}

MessageWriter::MessageWriter(ByteSink& sink) : sink_(sink) {}

void MessageWriter::WriteBlocks(std::string_view text) {
    // Rounds down to whole blocks: 300 bytes write 256 and drop 44, and fileOffset_ grows only by
    // what was written.
    const std::size_t wholeBytes = text.size() - text.size() % BlockSize;
    sink_.Write(text.substr(0, wholeBytes));
    fileOffset_ += wholeBytes;
}

void MessageWriter::WriteBanner() {
    std::string banner = BannerLine().substr(0, BlockSize);
    banner.resize(BlockSize, ' ');
    WriteBlocks(banner);
}

void MessageWriter::WriteMessage(const ArticleHeaders& headers, std::int32_t articleNumber,
                                 const NewsGroupRecord& group, std::string_view collectedLines,
                                 bool moreFollows) {
    const char lineEnd = mime::QwkLineEnd(charset_);
    text_.clear();
    AppendHeaderLine(text_, "Subject: ", headers.Subject, lineEnd);
    AppendHeaderLine(text_, "From: ", headers.From, lineEnd);
    if (const std::string_view kludge = mime::CharsetKludge(charset_); !kludge.empty())
        text_.append(kludge).push_back(lineEnd);
    text_.push_back(lineEnd);
    text_.append(collectedLines);
    text_.push_back(lineEnd);
    if (moreFollows) {
        text_.append("Continued with next message...").push_back(lineEnd);
        text_.push_back(lineEnd);
    }
    text_.append(" * Origin: Internet Newsgroup - ").append(group.Name).push_back(lineEnd);
    // A 300-byte text has 44 bytes in its last block, so 84 spaces are added to make 384 bytes,
    // three blocks.
    if (const std::size_t partial = text_.size() % BlockSize; partial != 0)
        text_.append(BlockSize - partial, ' ');

    // Every byte is set afresh, so nothing carries over from the last message.
    const DateAndTime when = ParseDateHeader(headers.Date);
    SetHeaderByte(header_, header::Status, ' ');
    SetHeaderText(header_, header::MessageNumber, std::to_string(articleNumber));
    SetHeaderText(header_, header::Date, when.Date);
    SetHeaderText(header_, header::Time, when.Time);
    SetHeaderText(header_, header::To, "All");
    SetHeaderText(header_, header::From, FitField(SenderName(headers.From), header::From));
    SetHeaderText(header_, header::Subject, FitField(headers.Subject, header::Subject));
    SetHeaderText(header_, header::Password, "");
    SetHeaderText(header_, header::ReferenceNumber, "0");
    // The count includes the header block, so 384 bytes of text give 3 + 1 = 4.
    SetHeaderText(header_, header::BlockCount, std::to_string(text_.size() / BlockSize + 1));
    SetHeaderByte(header_, header::Active, ActiveFlag);
    SetHeaderConference(header_, static_cast<std::uint32_t>(group.Conference));
    SetHeaderText(header_, header::LogicalNumber, "");
    SetHeaderText(header_, header::NetworkTag, "");

    HeadersSection section;
    // fileOffset_ has not yet moved past this message, so the section points at its header block.
    section.Offset = fileOffset_;
    if (charset_ == mime::PacketCharset::Utf8)
        section.Add("Utf8", "true");
    section.Add("Message-ID", headers.MessageId);
    section.Add("In-Reply-To", LastReference(headers.References));
    section.Add("References", headers.References);
    section.Add("WhenWritten", mime::DateStamp(headers.Date));
    section.Add("Sender", headers.From);
    section.Add("Organization", headers.Organization);
    section.Add("Subject", headers.Subject);
    section.Add("To", "All");
    if (headersSpool_ != nullptr)
        headersSpool_->Add(section);

    // The header goes before the text, and fileOffset_ is advanced by both so that the next
    // message's section offset is right.
    sink_.Write(std::string_view(header_.data(), header_.size()));
    fileOffset_ += header_.size();
    WriteBlocks(text_);
    ++messagesWritten_;
}

} // namespace qwk
