// What a posting run has sent, recorded reply by reply, so that a run killed
// between two replies never posts one of them twice.
//
// This file, beside GROUPS.DAT, says which replies of the reply packet went
// out. Each line reaches the disk before the run goes on, except POSTED,
// which reaches it with the next durable write or when the journal closes:
//   PACKET <digest of the reply archive>
//   SENDING <reply key> <Message-ID>   before the reply goes to the server
//   POSTED <reply key> <Message-ID>    once the server has taken it
//   ASIDE <reply key> -                a private reply, put into the mbox file
// The SENDING lines of the next several replies are written together, with
// one fsync, before the first of them goes out (ReserveSending). A reply with
// SENDING and no POSTED is in doubt: it may have reached the server. It keeps
// its Message-ID, so the run can ask the server for it before posting again;
// for a reply reserved but never sent that question costs one STAT. Within
// the run that reserved them, reservations are not in doubt until the reply
// actually goes out (RecordSending). Records follow the PACKET line of their
// archive; those of another archive are stale and dropped. When the packet is
// rewritten with replies still in doubt, their records are carried over under
// the new archive's digest before the new archive takes the old one's place,
// so no moment exists at which a sent reply has lost its Message-ID.
#pragma once

#include "result.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// A short digest of bytes (64-bit FNV-1a, as 16 hex digits).
std::string ContentDigest(std::string_view bytes);

// The digest of a file's bytes; empty when it cannot be read.
std::string FileDigest(const std::string& path);

class PostingJournal {
public:
    // Reply key -> Message-ID.
    using Records = std::map<std::string, std::string>;

    explicit PostingJournal(std::string path);
    ~PostingJournal();
    PostingJournal(const PostingJournal&) = delete;
    PostingJournal& operator=(const PostingJournal&) = delete;

    // Takes up the records kept for this archive; those of another archive
    // are dropped.
    void Load(const std::string& archiveDigest);

    bool WasPosted(const std::string& replyKey) const;
    // A private reply this archive's run put into the mbox file already.
    bool WasSetAside(const std::string& replyKey) const;
    // The Message-ID a reply in doubt was sent with: by an earlier run, or by
    // this one (RecordSending).
    std::optional<std::string> SentMessageId(const std::string& replyKey) const;
    // The Message-ID this run reserved for a reply it has not sent yet.
    std::optional<std::string> ReservedMessageId(const std::string& replyKey) const;

    // Makes the SENDING records of replies about to be sent durable in one
    // fsync. A failure means none may be relied on.
    Result<> ReserveSending(const Records& reservations);
    // The reply goes out now. Writes its record only when it is not durable
    // already (reserved, or in doubt from an earlier run, under this
    // Message-ID); a failure means the reply must then not be sent.
    Result<> RecordSending(const std::string& replyKey, const std::string& messageId);
    Result<> RecordPosted(const std::string& replyKey, const std::string& messageId);
    Result<> RecordSetAside(const std::string& replyKey);

    // Before the rewritten archive replaces the old one: records the replies
    // still in doubt, keyed as they stand in the new archive, under its
    // digest.
    Result<> CarryOver(const std::string& newArchiveDigest, const Records& inDoubt);
    // After the new archive is in place: the journal holds only what was
    // carried over, or goes when nothing was.
    Result<> Settle(const std::string& newArchiveDigest, const Records& inDoubt);

    // Nothing is in doubt any more: the record goes.
    void Remove();

    const std::string& Path() const { return path_; }

private:
    // Not durable: written now, on the disk with the next durable line.
    Result<> Append(const std::string& line, bool durable = true);
    Result<> Fail(const std::string& what);

    std::string path_;
    std::string archiveDigest_;
    bool hasSection_ = false;      // the file holds records of this archive: keep them
    bool lastSectionOurs_ = false; // what is appended belongs to this archive
    int fd_ = -1;
    bool unsynced_ = false; // a line written since the last fsync
    Records sending_;       // in doubt
    Records reserved_;      // durable as SENDING, not sent by this run (yet)
    Records posted_;
    Records setAside_;
};
