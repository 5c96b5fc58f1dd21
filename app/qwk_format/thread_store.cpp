/*
 * Keeps THREADS.DAT, a text file with one tab-separated line per remembered article: conference,
 * article number, stored date, Message-ID, references and an optional subject. It exists so that a
 * reply's parent can be found from the number a reader saw. Remember gathers lines in pending_,
 * and AppendPending writes them through one descriptor kept open for appending. Lookups use an
 * index of line offsets sorted by conference and number; Load or CurrentIndex builds it, and
 * Remember discards it whenever a line is added. EntryAt reads each matching line again from the
 * file. Save flushes, and when Outgrown finds the file past its bounds, it closes the appender and
 * Rewrite replaces the file with the lines still kept. The first write failure is held in
 * writeError_ and returned by every later append and flush.
 */
#include "qwk_format/thread_store.h"

#include "ascii.h"
#include "atomic_file.h"
#include "core/regular_file.h"
#include "qwk_format/qwk_header.h"
#include "qwk_format/references.h"
#include "vxutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <tuple>

namespace {

// What the reader saw of a number longer than the message number field.
constexpr std::size_t NumberFieldWidth = qwk::header::MessageNumber.width;
// Lines are appended once this much has gathered.
constexpr std::size_t AppendChunk = 64 * 1024;
// How far the file may outgrow the bounds before it is rewritten: a week,
// and an eighth of the entries.
constexpr int AgeMarginDays = 7;

std::string_view Trimmed(std::string_view text) {
    return ascii::Trimmed(text, " \t\r\n");
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An article number as the writer writes it: digits, no leading zero, within
// 32 bits.
std::optional<std::int32_t> ArticleNumber(std::string_view text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // AllDigits is tested first, so text.front() is read only when the text is non-empty. It also
    // refuses a minus sign, which from_chars would accept. "0", "0123" and "2147483648" (out of
    // range) all fail.
    if (!AllDigits(text) || text.front() == '0' || error != std::errc() ||
        end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Anything that could not stand in a References line, or in one field of
// THREADS.DAT, makes the identifier unusable.
bool IsUsableMessageId(std::string_view id) {
    // The brackets must enclose at least one character; bytes from 0x80 up are allowed.
    if (id.size() < 3 || id.front() != '<' || id.back() != '>')
        return false;
    return std::none_of(id.begin(), id.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= ' ' || byte == 0x7F;
    });
}

// yyyy-mm-dd
QDate ParseDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return {};
    // Returns -1 for any part that is not wholly digits, so a month of "0a" fails before
    // QDate::isValid is reached; QDate::isValid in turn refuses days such as February 30.
    const auto number = [&](std::size_t at, std::size_t length) {
        const std::string_view digits = text.substr(at, length);
        int value = 0;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), value);
        return AllDigits(digits) && error == std::errc() && end == digits.data() + digits.size()
                   ? value
                   : -1;
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    // A default QDate is invalid, and ParseLine treats that as damage.
    if (year < 0 || month < 0 || day < 0 || !QDate::isValid(year, month, day))
        return {};
    return QDate(year, month, day);
}

struct ParsedLine {
    std::uint16_t Conference = 0;
    std::int32_t Number = 0;
    QDate Stored;
    std::string_view MessageId;
    std::string_view References;
    std::string_view Subject;
};

// A line as Remember writes it; none when it is damaged.
std::optional<ParsedLine> ParseLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // Seven slots let a seventh field be seen: the loop stops once seven are taken, and a count of
    // 7 is refused however many tabs follow.
    std::string_view fields[7];
    std::size_t count = 0;
    for (std::size_t start = 0; count < std::size(fields);) {
        const std::size_t tab = line.find('\t', start);
        // For the last field tab is npos, and substr then takes the rest of the line.
        fields[count++] = line.substr(start, tab - start);
        if (tab == std::string_view::npos)
            break;
        start = tab + 1;
    }
    // A line has five fields when the subject was empty, because AppendLine then writes no tab for
    // it, and six when there is a subject.
    if (count != 5 && count != 6)
        return std::nullopt;
    ParsedLine parsed;
    const std::string_view conference = fields[0];
    // from_chars into a uint16_t reports a conference above 65535 as out of range, and the check
    // below then refuses the line.
    const auto [end, error] = std::from_chars(
        conference.data(), conference.data() + conference.size(), parsed.Conference);
    const std::optional<std::int32_t> number = ArticleNumber(fields[1]);
    parsed.Stored = ParseDate(fields[2]);
    if (!AllDigits(conference) || error != std::errc() ||
        end != conference.data() + conference.size() || !number || !parsed.Stored.isValid() ||
        !IsUsableMessageId(fields[3]))
        return std::nullopt;
    parsed.Number = *number;
    parsed.MessageId = fields[3];
    // References are not checked here; EntryAt passes them through LimitReferences.
    parsed.References = fields[4];
    if (count == 6)
        parsed.Subject = fields[5];
    return parsed;
}

// Writes a line in the layout ParseLine reads back: fields separated by tabs, the date in ISO form
// (yyyy-mm-dd), and a bare '\n' at the end.
void AppendLine(std::string& out, std::uint16_t conference, std::int32_t number,
                const QDate& stored, std::string_view messageId, std::string_view references,
                std::string_view subject) {
    out += std::to_string(conference);
    out += '\t';
    out += std::to_string(number);
    out += '\t';
    out += stored.toString(Qt::ISODate).toStdString();
    out += '\t';
    out += messageId;
    out += '\t';
    out += references;
    if (!subject.empty()) {
        out += '\t';
        out += subject;
    }
    out += '\n';
}

// The file's lines one at a time, each with its offset; a special file is
// never opened.
class LineReader {
public:
    explicit LineReader(const std::string& path) : path_(path) {}

    // Missing: an empty file. Otherwise the reason it cannot be read.
    Result<bool> Open() {
        // stat comes first so that a missing file can be told apart from one that cannot be read.
        // A path for which SpecialFileKind names a kind is refused before it is opened.
        struct stat status {};
        if (::stat(path_.c_str(), &status) != 0) {
            if (errno == ENOENT)
                return false;
            return Failure("Unable to read " + path_ + ": " + std::strerror(errno));
        }
        if (const std::string kind = SpecialFileKind(path_); !kind.empty())
            return Failure(NotARegularFileMessage(path_, kind));
        file_.open(path_, std::ios::binary);
        if (!file_)
            return Failure("Unable to read " + path_ + ": " + std::strerror(errno));
        return true;
    }

    // offset_ becomes the byte offset of the line about to be read. getline consumes the '\n'
    // without keeping it, so one byte is added for it, except after a last line with no newline:
    // "ab\ncd" gives offsets 0 and 3. A trailing '\r' stays in line_ and is counted in the length.
    bool Next() {
        offset_ = next_;
        if (!std::getline(file_, line_))
            return false;
        next_ += line_.size() + (file_.eof() ? 0 : 1);
        return true;
    }
    // Only bad() counts, because the fail and eof bits set by the last getline mark the normal end
    // of the file.
    bool Failed() const { return file_.bad(); }
    std::uint64_t Offset() const { return offset_; }
    const std::string& Line() const { return line_; }

private:
    std::string path_;
    std::ifstream file_;
    std::string line_;
    std::uint64_t offset_ = 0;
    std::uint64_t next_ = 0;
};

bool KeyLess(std::uint16_t conferenceA, std::int32_t numberA, std::uint16_t conferenceB,
             std::int32_t numberB) {
    return std::tie(conferenceA, numberA) < std::tie(conferenceB, numberB);
}

} // namespace

std::string ThreadStore::PathIn(const std::string& startDirectory) {
    return VxSlashIt(startDirectory) + "THREADS.DAT";
}

// today_ comes from the clock until Load or Save supplies a date.
ThreadStore::ThreadStore(std::string path, std::size_t maxEntries)
    : path_(std::move(path)), maxEntries_(maxEntries), today_(QDate::currentDate()) {}

// Pending lines are written out but not synced, and any failure is ignored; only Flush calls
// fdatasync.
ThreadStore::~ThreadStore() {
    (void)AppendPending();
    CloseAppending();
}

// The entries are returned sorted by conference, number and offset, because trim always runs last
// and erase_if keeps their order; FindParent's lower_bound depends on that order. Blank lines are
// passed over, damaged ones are counted in SkippedLines, and lines older than MaxAgeDays are left
// out.
Result<ThreadStore::Index> ThreadStore::BuildIndex(const QDate& today) const {
    Index index;
    LineReader reader(path_);
    const Result<bool> opened = reader.Open();
    if (!opened)
        return Failure(opened.Error());
    if (!*opened)
        return index;
    const std::int64_t todayDay = today.toJulianDay();
    const std::int64_t oldestDay = today.addDays(-MaxAgeDays).toJulianDay();
    std::vector<IndexEntry>& entries = index.Entries;
    // Keeps the newest line of each conference and number, and of those
    // the newest maxEntries_.
    const auto trim = [&] {
        // Offsets break ties, so lines with the same conference and number sit together, with the
        // one appended last at the end.
        std::sort(entries.begin(), entries.end(), [](const IndexEntry& a, const IndexEntry& b) {
            return std::tie(a.Conference, a.Number, a.Offset) <
                   std::tie(b.Conference, b.Number, b.Offset);
        });
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // An entry followed by one with the same key is dropped: of two lines for conference
            // 3, number 100, at offsets 0 and 200, only the one at 200 stays.
            const bool superseded = i + 1 < entries.size() &&
                                    entries[i].Conference == entries[i + 1].Conference &&
                                    entries[i].Number == entries[i + 1].Number;
            if (!superseded)
                entries[kept++] = entries[i];
        }
        entries.resize(kept);
        if (entries.size() <= maxEntries_)
            return;
        // The oldest go: by day, and within a day by which came first.
        const auto older = [](const IndexEntry& a, const IndexEntry& b) {
            return std::tie(a.Day, a.Offset) < std::tie(b.Day, b.Offset);
        };
        std::vector<IndexEntry> byAge = entries;
        // After nth_element, the byAge.size() - maxEntries_ oldest entries lie before cut.
        // newestGone is the newest of them, and every entry not newer than it is erased. Offsets
        // are distinct, so exactly maxEntries_ remain: five entries and a bound of three lose the
        // two oldest.
        const auto cut = byAge.begin() + static_cast<std::ptrdiff_t>(byAge.size() - maxEntries_);
        std::nth_element(byAge.begin(), cut, byAge.end(), older);
        const IndexEntry newestGone = *std::max_element(byAge.begin(), cut, older);
        std::erase_if(entries, [&](const IndexEntry& e) { return !older(newestGone, e); });
    };
    while (reader.Next()) {
        // A blank line, or one holding only '\r', is not counted as skipped.
        if (reader.Line().empty() || reader.Line() == "\r")
            continue;
        const std::optional<ParsedLine> line = ParseLine(reader.Line());
        if (!line) {
            ++index.SkippedLines;
            continue;
        }
        // A date ahead of the clock (it was set wrong once) would otherwise
        // outlive every bound.
        const std::int64_t day = std::min<std::int64_t>(line->Stored.toJulianDay(), todayDay);
        if (day < oldestDay)
            continue;
        // Each entry keeps the line's offset, number, clamped day and conference. Trimming brings
        // the count back to at most maxEntries_, so memory stays near twice the bound plus 1024
        // however long the file is.
        entries.push_back(
            {reader.Offset(), line->Number, static_cast<std::int32_t>(day), line->Conference});
        // A file grown far beyond the bounds is not indexed whole.
        if (entries.size() > 2 * maxEntries_ + 1024)
            trim();
    }
    // A read error fails the whole index rather than returning the lines read so far.
    if (reader.Failed())
        return Failure("Unable to read " + path_);
    trim();
    entries.shrink_to_fit();
    return index;
}

// The index is dropped and pending lines are appended before building, so the new index covers
// them. When building fails, an empty index is installed so that lookups do not retry, and the
// read error is returned; otherwise the result of the append is returned.
Result<> ThreadStore::Load(const QDate& today) {
    today_ = today;
    index_.reset();
    const Result<> appended = AppendPending();
    Result<Index> built = BuildIndex(today);
    if (!built) {
        index_.emplace();
        return Failure(built.Error());
    }
    index_ = std::move(*built);
    return appended;
}

// Built on first use after a reset. A failure here is not reported: lookups then see an empty
// index with no skipped lines.
const ThreadStore::Index& ThreadStore::CurrentIndex() const {
    if (!index_) {
        // Lines still gathering belong in what a lookup sees. (A store only
        // ever gathers them when it is not const.)
        if (!pending_.empty())
            (void)const_cast<ThreadStore*>(this)->AppendPending();
        Result<Index> built = BuildIndex(today_);
        index_ = built ? std::move(*built) : Index{};
    }
    return *index_;
}

std::size_t ThreadStore::Size() const {
    return CurrentIndex().Entries.size();
}

std::size_t ThreadStore::SkippedLines() const {
    return CurrentIndex().SkippedLines;
}

void ThreadStore::Remember(std::uint16_t conference, std::int32_t articleNumber,
                           std::string_view messageId, std::string_view references,
                           const QDate& stored, std::string_view subject) {
    // A line with a non-positive number, an unusable identifier or an invalid date is dropped
    // without notice.
    const std::string_view id = Trimmed(messageId);
    if (articleNumber <= 0 || !IsUsableMessageId(id) || !stored.isValid())
        return;
    // Only identifiers are kept, separated by single spaces, and no more of
    // them than a reply's References line could carry.
    std::string oneLineSubject(subject.substr(0, MaxSubjectBytes));
    // The cut to MaxSubjectBytes counts bytes; tabs and line breaks then become spaces, so the
    // subject stays one field on one line.
    std::replace_if(
        oneLineSubject.begin(), oneLineSubject.end(),
        [](char c) { return c == '\t' || c == '\r' || c == '\n'; }, ' ');
    AppendLine(pending_, conference, articleNumber, stored, id, LimitReferences(references),
               oneLineSubject);
    // The index no longer matches the file, so the next lookup rebuilds it.
    index_.reset();
    // Lines reach the file in batches of 64 KiB. A failure here is kept in writeError_ and
    // returned by the next Flush.
    if (pending_.size() >= AppendChunk)
        (void)AppendPending();
}

Result<> ThreadStore::AppendPending() {
    if (pending_.empty())
        return {};
    // The batch leaves pending_ before anything is written, so a batch that fails is not written
    // again later.
    std::string lines = std::move(pending_);
    pending_.clear();
    // After the first failure, every later batch is discarded and that first error is returned.
    if (!writeError_.empty())
        return Failure(writeError_);
    const auto fail = [this](const std::string& reason) {
        writeError_ = "Unable to save " + path_ + ": " + reason;
        CloseAppending();
        return Failure(writeError_);
    };
    // The descriptor is opened once and kept; with O_APPEND, each write lands at the current end
    // of the file.
    if (appendFd_ < 0) {
        if (const std::string kind = SpecialFileKind(path_); !kind.empty())
            return fail(NotARegularFileMessage(path_, kind));
        appendFd_ =
            ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
        if (appendFd_ < 0)
            return fail(std::strerror(errno));
        // A line cut short by a run that was killed is ended first, so that
        // it stays one damaged line rather than spoil the next.
        struct stat status {};
        char last = '\n';
        if (::fstat(appendFd_, &status) != 0)
            return fail(std::strerror(errno));
        // The kind is checked again, this time on the opened descriptor itself.
        if (!S_ISREG(status.st_mode))
            return fail(NotARegularFileMessage(path_, "a special file"));
        // Reading the last byte through the write-only descriptor fails, which leads to the second
        // descriptor below.
        if (status.st_size > 0 && ::pread(appendFd_, &last, 1, status.st_size - 1) != 1) {
            // Opened for writing only: look through a second descriptor.
            const int reader = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
            const bool read = reader >= 0 && ::pread(reader, &last, 1, status.st_size - 1) == 1;
            if (reader >= 0)
                ::close(reader);
            if (!read)
                return fail(std::strerror(errno));
        }
        // This check runs only when the descriptor is first opened; every batch after that already
        // ends with '\n'.
        if (last != '\n')
            lines.insert(lines.begin(), '\n');
    }
    if (!WriteAll(appendFd_, lines))
        return fail(std::strerror(errno));
    return {};
}

void ThreadStore::CloseAppending() {
    if (appendFd_ >= 0)
        ::close(appendFd_);
    appendFd_ = -1;
}

Result<> ThreadStore::Flush() {
    if (const Result<> appended = AppendPending(); !appended)
        return appended;
    // AppendPending returns success when nothing is pending, so an earlier failure has to be
    // checked separately here.
    if (!writeError_.empty())
        return Failure(writeError_);
    // fdatasync puts the appended lines on disk; if it fails, that failure also becomes the
    // store's write error.
    if (appendFd_ >= 0 && ::fdatasync(appendFd_) != 0) {
        writeError_ = "Unable to save " + path_ + ": " + std::strerror(errno);
        return Failure(writeError_);
    }
    return {};
}

std::optional<ThreadEntry> ThreadStore::EntryAt(const IndexEntry& at) const {
    // The line is read again from the file at the indexed offset. If the file has changed since
    // the index was built and another line, or none, stands there, nothing is returned. The date
    // comes from the index, so it is the clamped day.
    std::ifstream file(path_, std::ios::binary);
    file.seekg(static_cast<std::streamoff>(at.Offset));
    std::string text;
    if (!std::getline(file, text))
        return std::nullopt;
    const std::optional<ParsedLine> line = ParseLine(text);
    if (!line || line->Conference != at.Conference || line->Number != at.Number)
        return std::nullopt;
    return ThreadEntry{std::string(line->MessageId), LimitReferences(line->References),
                       QDate::fromJulianDay(at.Day), std::string(line->Subject)};
}

std::optional<ThreadEntry> ThreadStore::FindParent(std::uint16_t conference,
                                                   std::string_view reference) const {
    // The reference must be a plain article number that ArticleNumber accepts; anything else finds
    // nothing.
    reference = Trimmed(reference);
    const std::optional<std::int32_t> number = ArticleNumber(reference);
    if (!number)
        return std::nullopt;
    const std::vector<IndexEntry>& entries = CurrentIndex().Entries;
    const auto find = [&](std::int64_t first, std::int64_t last) {
        // The loop below keeps first within 32 bits, so the cast in the comparator is exact; last
        // is held within 32 bits here too.
        last = std::min<std::int64_t>(last, std::numeric_limits<std::int32_t>::max());
        const auto begin = std::lower_bound(
            entries.begin(), entries.end(), first, [&](const IndexEntry& e, std::int64_t n) {
                return KeyLess(e.Conference, e.Number, conference, static_cast<std::int32_t>(n));
            });
        auto end = begin;
        // Starting at the first entry at or after first, entries of the same conference are taken
        // while their number stays within last.
        while (end != entries.end() && end->Conference == conference && end->Number <= last)
            ++end;
        return std::make_pair(begin, end);
    };
    // A reference of any other length cannot have been cut by the field, so only its exact number
    // is looked up. Trimming leaves at most one entry per key.
    if (reference.size() != NumberFieldWidth) {
        const auto [begin, end] = find(*number, *number);
        return begin == end ? std::nullopt : EntryAt(*begin);
    }
    // Every number the field showed as this text: the number itself and the
    // longer ones it was cut from.
    std::optional<ThreadEntry> match;
    std::uint64_t matchOffset = 0;
    // With text N the ranges are N, N0 to N9, N00 to N99 and N000 to N999; a scale whose first
    // number passes 32 bits ends the search.
    for (std::int64_t scale = 1; scale <= 1000; scale *= 10) {
        const std::int64_t first = *number * scale;
        if (first > std::numeric_limits<std::int32_t>::max())
            break;
        const auto [begin, end] = find(first, first + scale - 1);
        for (auto it = begin; it != end; ++it) {
            std::optional<ThreadEntry> entry = EntryAt(*it);
            if (!entry)
                continue;
            // Two different Message-IDs among the candidates make the answer ambiguous, so nothing
            // is returned.
            if (match && match->MessageId != entry->MessageId)
                return std::nullopt;
            // When several lines carry the same identifier, the one appended last is kept.
            if (!match || matchOffset < it->Offset) {
                match = std::move(entry);
                matchOffset = it->Offset;
            }
        }
    }
    return match;
}

// Whether the file holds more than the bounds allow, by the margins: its
// first line, normally the oldest, is too old, or it has too many lines.
// Only line ends are counted, so that a run does not parse again what it
// has just written.
Result<bool> ThreadStore::Outgrown(const QDate& today) const {
    LineReader reader(path_);
    const Result<bool> opened = reader.Open();
    if (!opened)
        return Failure(opened.Error());
    if (!*opened || !reader.Next())
        return false;
    const std::optional<ParsedLine> first = ParseLine(reader.Line());
    // A damaged first line skips the age test and leaves only the line count.
    if (first && first->Stored < today.addDays(-MaxAgeDays - AgeMarginDays))
        return true;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Failure("Unable to read " + path_ + ": " + std::strerror(errno));
    // The margin is an eighth, so a bound of 8000 allows 9000 lines. Every '\n' counts, blank and
    // damaged lines included.
    const std::size_t allowed = maxEntries_ + maxEntries_ / 8;
    std::size_t lines = 0;
    std::vector<char> chunk(256 * 1024);
    ssize_t got = 0;
    // Reading stops as soon as the count passes allowed, so a huge file is not read to its end;
    // EINTR is retried.
    while (lines <= allowed && (got = ::read(fd, chunk.data(), chunk.size())) != 0) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        for (const char *at = chunk.data(), *end = at + got;
             (at = static_cast<const char*>(
                  std::memchr(at, '\n', static_cast<std::size_t>(end - at)))) != nullptr;
             ++at)
            ++lines;
    }
    // errno is saved before close can change it; it is used only when a read failed.
    const int error = errno;
    ::close(fd);
    if (got < 0)
        return Failure("Unable to read " + path_ + ": " + std::strerror(error));
    return lines > allowed;
}

// Copies the lines BuildIndex keeps into path_ + ".new" and moves that file over the store. Any
// read, parse or write failure before the move removes the temporary and leaves the store's file
// untouched.
Result<> ThreadStore::Rewrite(const QDate& today) {
    Result<Index> built = BuildIndex(today);
    if (!built)
        return Failure(built.Error());
    std::vector<IndexEntry> lines = std::move(built->Entries);
    // Oldest first, so that entries of one day keep their order.
    std::sort(lines.begin(), lines.end(), [](const IndexEntry& a, const IndexEntry& b) {
        return std::tie(a.Day, a.Offset) < std::tie(b.Day, b.Offset);
    });
    const std::string temporary = path_ + ".new";
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        return Failure("Unable to save " + path_ + ": " + std::strerror(errno));
    std::ifstream in(path_, std::ios::binary);
    std::string text;
    std::string chunk;
    std::uint64_t position = 0;
    bool written = true;
    for (const IndexEntry& entry : lines) {
        // Consecutive kept lines need no seek, because position is where the previous line ended,
        // counting its '\n'.
        if (entry.Offset != position)
            in.seekg(static_cast<std::streamoff>(entry.Offset));
        if (!std::getline(in, text)) {
            written = false;
            break;
        }
        position = entry.Offset + text.size() + 1;
        // A line that no longer parses, such as one changed since the index was built, aborts the
        // rewrite.
        const std::optional<ParsedLine> line = ParseLine(text);
        if (!line) {
            written = false;
            break;
        }
        // The day written is the index's, so a date ahead of the clock comes out as today. A
        // trailing '\r' is not written again, since each line now ends in '\n' alone.
        AppendLine(chunk, line->Conference, line->Number, QDate::fromJulianDay(entry.Day),
                   line->MessageId, line->References, line->Subject);
        if (chunk.size() >= AppendChunk) {
            written = WriteAll(out, chunk);
            chunk.clear();
            if (!written)
                break;
        }
    }
    written = written && WriteAll(out, chunk);
    const int error = errno;
    // A failing close also counts as a failed write.
    written = ::close(out) == 0 && written;
    if (!written) {
        ::unlink(temporary.c_str());
        return Failure("Unable to save " + path_ + ": " + std::strerror(error));
    }
    if (const AtomicWriteResult moved = MoveFileIntoPlace(temporary, path_); !moved.ok())
        return Failure("Unable to save " + path_ + ": " + moved.error);
    return {};
}

Result<> ThreadStore::Save(const QDate& today) {
    today_ = today;
    // The flush comes first so that Outgrown and Rewrite read every appended line.
    if (const Result<> flushed = Flush(); !flushed)
        return flushed;
    const Result<bool> outgrown = Outgrown(today);
    if (!outgrown)
        return Failure(outgrown.Error());
    if (!*outgrown)
        return {};
    // What was appended is the old file's now; appending goes on in the new.
    CloseAppending();
    // The index's offsets refer to the file being replaced.
    index_.reset();
    return Rewrite(today);
}
