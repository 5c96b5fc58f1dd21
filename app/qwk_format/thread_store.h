// THREADS.DAT, beside GROUPS.DAT: for each message Get Articles writes, the
// article it came from, so that a reply, which names its parent only by
// conference and message number, can carry the parent's Message-ID in its
// References.
//
// One line per message, ended by LF, its fields separated by tabs:
// conference, article number, date stored (yyyy-mm-dd), Message-ID,
// References, and Subject (UTF-8) when there is one.
// The article number is kept in full even where the 7-character message
// number field cut it. A later line for the same conference and number
// replaces an earlier one.
//
// The store is never held in memory whole: a run of any length appends its
// lines as it goes, and a lookup reads the lines it needs through an index of
// a few bytes an entry. Appending only adds whole lines after a line end, so
// a run killed midway leaves at most its own last line cut short, which is
// skipped like any damaged line; the lines are on disk before the packet
// they belong to is (Flush). It is a convenience, so a file that cannot be
// read is an empty store.
//
// Bounds: an entry goes once it is more than MaxAgeDays old, and beyond
// MaxEntries the oldest go first. Lookups keep to them exactly; the file is
// rewritten without what they exclude, line by line, when it has outgrown
// them by a margin, so that not every run rewrites it. A reader seldom
// answers an older message, and at a few hundred bytes a line the file stays
// within tens of megabytes.
#pragma once

#include "result.h"

#include <QDate>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ThreadEntry {
    std::string MessageId;
    std::string References; // message identifiers separated by single spaces
    QDate Stored;
    std::string Subject; // decoded, UTF-8; what a reply's subject continues
};

class ThreadStore {
public:
    static constexpr int MaxAgeDays = 90;
    static constexpr std::size_t MaxEntries = 200'000;
    // Longer subjects are kept cut; a reply's subject field is 25 characters.
    static constexpr std::size_t MaxSubjectBytes = 998;

    // <startDirectory>/THREADS.DAT
    static std::string PathIn(const std::string& startDirectory);

    explicit ThreadStore(std::string path, std::size_t maxEntries = MaxEntries);
    // What Remember left unwritten goes to the file, without waiting for disk.
    ~ThreadStore();
    ThreadStore(const ThreadStore&) = delete;
    ThreadStore& operator=(const ThreadStore&) = delete;

    // Indexes the file's entries as of today. Lookups index the file when
    // they first need it, as of the day the store was made or last indexed.
    // A missing file is an empty store; one that cannot be read is too, and
    // the failure says why.
    Result<> Load(const QDate& today);

    // The message for the article was written with this conference and
    // number. An entry for the same conference and number is replaced: the
    // number now names this article. The Message-ID is taken trimmed;
    // nothing is kept when it is no "<...>" or has white space or a control
    // character inside. Of references only the message identifiers are kept,
    // single spaces between, as many as a reply's References line can carry
    // (LimitReferences), so no CR, LF or tab reaches the file. The line is
    // appended to the file, a few at a time.
    void Remember(std::uint16_t conference, std::int32_t articleNumber, std::string_view messageId,
                  std::string_view references, const QDate& stored, std::string_view subject = {});

    // The parent of a reply, from the reply's conference and its reference
    // field (trimmed). A reference is compared with what the reader saw in
    // the message number field: a number of up to 7 digits as it is, a longer
    // one cut to 7. So "1234567" names 1234567 and 12345678 alike, and when
    // the store holds more than one such article the parent is unknown. A
    // longer reference must match a number exactly. None when unknown.
    std::optional<ThreadEntry> FindParent(std::uint16_t conference,
                                          std::string_view reference) const;

    // Every line remembered so far is in the file and on disk; a packet that
    // holds their messages may go into place. A failure to write is kept and
    // given again by Save.
    Result<> Flush();

    // Flushes, and when the file has outgrown the bounds as of today,
    // replaces it with the entries they keep. When writing failed the old
    // file is left whole.
    Result<> Save(const QDate& today);

    // The entries lookups find, and the lines the index skipped as damaged.
    std::size_t Size() const;
    std::size_t SkippedLines() const;
    const std::string& Path() const { return path_; }

private:
    struct IndexEntry {
        std::uint64_t Offset = 0; // of the line; a later line is a newer entry
        std::int32_t Number = 0;
        std::int32_t Day = 0; // Julian day, never ahead of the index's today
        std::uint16_t Conference = 0;
    };
    struct Index {
        std::vector<IndexEntry> Entries; // by conference and number
        std::size_t SkippedLines = 0;
    };

    Result<Index> BuildIndex(const QDate& today) const;
    const Index& CurrentIndex() const;
    std::optional<ThreadEntry> EntryAt(const IndexEntry& at) const;
    Result<> AppendPending();
    Result<bool> Outgrown(const QDate& today) const;
    Result<> Rewrite(const QDate& today);
    void CloseAppending();

    std::string path_;
    std::size_t maxEntries_;
    QDate today_;
    std::string pending_; // lines not yet appended
    int appendFd_ = -1;
    std::string writeError_; // the first failure to append, until saved
    mutable std::optional<Index> index_;
};
