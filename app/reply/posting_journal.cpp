#include "reply/posting_journal.h"

#include "atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

std::string ContentDigest(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    std::string text(16, '0');
    for (std::size_t i = text.size(); i-- > 0; hash >>= 4)
        text[i] = "0123456789abcdef"[hash & 0xF];
    return text;
}

std::string FileDigest(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad())
        return {};
    return ContentDigest(bytes);
}

PostingJournal::PostingJournal(std::string path) : path_(std::move(path)) {}

PostingJournal::~PostingJournal() {
    if (fd_ < 0)
        return;
    if (unsynced_)
        ::fsync(fd_);
    ::close(fd_);
}

void PostingJournal::Load(const std::string& archiveDigest) {
    archiveDigest_ = archiveDigest;
    std::ifstream file(path_, std::ios::binary);
    std::string line;
    bool current = false;
    hasSection_ = false;
    lastSectionOurs_ = false;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string kind, key, messageId;
        fields >> kind >> key >> messageId;
        if (kind == "PACKET") {
            current = key == archiveDigest;
            hasSection_ = hasSection_ || current;
            lastSectionOurs_ = current;
        } else if (current && !messageId.empty() && kind == "SENDING") {
            sending_[key] = messageId;
        } else if (current && !messageId.empty() && kind == "POSTED") {
            posted_[key] = messageId;
            sending_.erase(key);
        } else if (current && !messageId.empty() && kind == "ASIDE") {
            setAside_[key] = messageId;
        }
    }
    // A line cut off by a crash has no effect beyond itself; the run goes
    // on appending to what was there.

    // A run killed before its fsync returned may have left its records in
    // the page cache only; replies in doubt go out again on their strength
    // (RecordSending writes nothing for them), so they reach the disk first.
    if (!sending_.empty()) {
        if (const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

bool PostingJournal::WasPosted(const std::string& replyKey) const {
    return posted_.count(replyKey) != 0;
}

bool PostingJournal::WasSetAside(const std::string& replyKey) const {
    return setAside_.count(replyKey) != 0;
}

std::optional<std::string> PostingJournal::SentMessageId(const std::string& replyKey) const {
    const auto found = sending_.find(replyKey);
    if (found == sending_.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> PostingJournal::ReservedMessageId(const std::string& replyKey) const {
    const auto found = reserved_.find(replyKey);
    if (found == reserved_.end())
        return std::nullopt;
    return found->second;
}

namespace {
// The record that a reply goes to the server under this Message-ID.
std::string SendingLine(const std::string& replyKey, const std::string& messageId) {
    return "SENDING " + replyKey + " " + messageId + "\n";
}
} // namespace

Result<> PostingJournal::ReserveSending(const Records& reservations) {
    std::string lines;
    for (const auto& [key, messageId] : reservations)
        lines += SendingLine(key, messageId);
    if (lines.empty())
        return {};
    if (auto appended = Append(lines); !appended)
        return appended;
    for (const auto& [key, messageId] : reservations)
        reserved_[key] = messageId;
    return {};
}

Result<> PostingJournal::RecordSending(const std::string& replyKey, const std::string& messageId) {
    const auto durable = [&](const Records& records) {
        const auto found = records.find(replyKey);
        return found != records.end() && found->second == messageId;
    };
    if (!durable(reserved_) && !durable(sending_)) {
        if (auto appended = Append(SendingLine(replyKey, messageId)); !appended)
            return appended;
    }
    reserved_.erase(replyKey);
    sending_[replyKey] = messageId;
    return {};
}

Result<> PostingJournal::RecordPosted(const std::string& replyKey, const std::string& messageId) {
    // Its fsync is the next record's: lost to a crash, it leaves the reply in
    // doubt, which the next run settles by asking the server for its
    // Message-ID, never by posting it again.
    if (auto appended = Append("POSTED " + replyKey + " " + messageId + "\n", false); !appended)
        return appended;
    posted_[replyKey] = messageId;
    sending_.erase(replyKey);
    return {};
}

Result<> PostingJournal::RecordSetAside(const std::string& replyKey) {
    if (auto appended = Append("ASIDE " + replyKey + " -\n"); !appended)
        return appended;
    setAside_[replyKey].assign(1, '-');
    return {};
}

namespace {
std::string SectionText(const std::string& archiveDigest, const PostingJournal::Records& inDoubt) {
    std::string text = "PACKET " + archiveDigest + "\n";
    for (const auto& [key, messageId] : inDoubt)
        text += SendingLine(key, messageId);
    return text;
}
} // namespace

Result<> PostingJournal::CarryOver(const std::string& newArchiveDigest, const Records& inDoubt) {
    if (inDoubt.empty())
        return {};
    // Appended to this archive's records: until the new archive is in place
    // the old section still speaks for the old one.
    std::string section = SectionText(newArchiveDigest, inDoubt);
    section.pop_back();
    auto appended = Append(section + "\n");
    lastSectionOurs_ = false;
    return appended;
}

Result<> PostingJournal::Settle(const std::string& newArchiveDigest, const Records& inDoubt) {
    if (inDoubt.empty()) {
        Remove();
        return {};
    }
    if (fd_ >= 0) {
        ::close(fd_); // what was not synced is replaced whole below
        fd_ = -1;
    }
    unsynced_ = false;
    const AtomicWriteResult written =
        WriteFileAtomically(path_, SectionText(newArchiveDigest, inDoubt));
    if (!written.ok())
        return Failure("Unable to record posted replies in " + path_ + ": " + written.error);
    archiveDigest_ = newArchiveDigest;
    hasSection_ = lastSectionOurs_ = true;
    sending_ = inDoubt;
    reserved_.clear();
    posted_.clear();
    setAside_.clear();
    return {};
}

Result<> PostingJournal::Fail(const std::string& what) {
    return Failure("Unable to record posted replies in " + path_ + ": " + what);
}

Result<> PostingJournal::Append(const std::string& line, bool durable) {
    std::string text;
    if (fd_ < 0) {
        // A stale or missing record starts over with this archive's line.
        int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
        if (!hasSection_)
            flags |= O_TRUNC;
        fd_ = ::open(path_.c_str(), flags, 0600);
        if (fd_ < 0)
            return Fail(std::strerror(errno));
        hasSection_ = true;
    }
    // Records always follow their own archive's PACKET line.
    if (!lastSectionOurs_) {
        text = "PACKET " + archiveDigest_ + "\n";
        lastSectionOurs_ = true;
    }
    // Begins on a line of its own even after a line a crash cut short.
    text = "\n" + text + line;
    if (!WriteAll(fd_, text))
        return Fail(std::strerror(errno));
    unsynced_ = !durable;
    if (durable && ::fsync(fd_) != 0)
        return Fail(std::strerror(errno));
    return {};
}

void PostingJournal::Remove() {
    unsynced_ = false;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (std::remove(path_.c_str()) == 0)
        SyncDirectoryOf(path_);
    sending_.clear();
    reserved_.clear();
    posted_.clear();
    setAside_.clear();
    hasSection_ = lastSectionOurs_ = false;
}
