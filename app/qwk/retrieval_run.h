// The Get Articles run: fetches the new articles of every queued newsgroup,
// writes them as QWK messages into TEMP and packs the packet into WORK.
#pragma once

#include "core/newsgroup_table.h"
#include "core/run_views.h"
#include "core/settings.h"
#include "nntp/news_connection.h"

#include <cstdint>
#include <string>
#include <vector>

class ThreadStore;
namespace qwk {
class KillRules;
}
class TUnzipFile;
class TZipFile;

namespace qwk {

// Everything the run uses; it owns none of it.
struct RetrievalContext {
    NewsConnection& connection;
    NewsGroupTable& table;
    const Settings& settings;
    std::string tempDirectory;
    RunLog& log;
    GroupRowView& rows;
    ProgressView& progress;
    TZipFile& zip;
    TUnzipFile& unzip;
    // Learns each written message's article, for the threads of replies;
    // none: nothing is remembered.
    ThreadStore* threads = nullptr;
    // Where the read pointers a packet carries are kept (LASTREAD.DAT)
    // before the packet is published, so that a GROUPS.DAT that cannot be
    // saved after it never makes a later run deliver its articles again;
    // empty: nowhere.
    std::string readPointerDirectory = {};
    // The kill rules; none: every new article is fetched.
    const KillRules* rules = nullptr;
};

// An article the run could not take; its number is used up.
struct SkippedArticle {
    std::string Group;
    std::int32_t Number = 0;
    std::string Reason;
};

// A queued group the server does not have or will not serve.
struct RefusedGroup {
    std::string Group;
    std::string Reply;
};

// What a run did in one group it selected.
struct GroupTally {
    std::string Name;
    int Fetched = 0;
    // Older articles left on the server: by a first fetch, by the per-run
    // cap.
    std::int64_t SkippedByFirstFetch = 0;
    std::int64_t SkippedByCap = 0;
    // Kept out by a kill rule.
    int Killed = 0;
};

// What the run came to.
struct RetrievalSummary {
    // The server failed the run (a refused ARTICLE other than a missing
    // article, a lost connection, a timeout): the run stopped there, what
    // came before is packed, and the rest waits for the next run.
    bool ServerFailed = false;
    std::string ServerFailure;
    // A stop signal (or the window's Cancel) arrived: the run ended before
    // the next article, the same way.
    bool Stopped = false;
    // What this run added to the packet: articles (each may be cut into
    // several messages) and the groups they came from.
    int ArticlesAdded = 0;
    int GroupsWithArticles = 0;
    // Articles left out because their Organization is the user's own: the
    // user's own posts, which the summary names so they do not seem lost.
    int OwnArticlesSkipped = 0;
    // The packet this run wrote (<QwkId>.QWK in the Work Directory, or the
    // next name beside packets not collected yet), and whether it wrote one;
    // without new articles, the newest packet still waiting, if any.
    std::string PacketPath;
    bool PacketWritten = false;
    std::vector<SkippedArticle> Skipped;
    std::vector<RefusedGroup> RefusedGroups;
    // Times the run connected again after the connection dropped.
    int Reconnections = 0;
    // Every group the run selected, in order.
    std::vector<GroupTally> Groups;
};

// "comp.lang.c: 100 fetched, 400 skipped by the per-run cap, 3 killed by
// rules": the summary's and the log's line for one group.
std::string GroupTallyText(const GroupTally& tally);
// Whether the run left any of the group's new articles out: skipped or
// killed.
bool LeftArticlesOut(const GroupTally& tally);

// Runs on the UI thread and returns when the packet is packed. Does nothing
// when the control is disconnected. A connection that drops on the way is
// made again (NewsConnection::Reconnect) and the run goes on from the
// article it was at; an article that cannot be taken is skipped. A packet
// still in the Work Directory was not collected: it stays as it is and the
// new articles go into the next packet name (PreparePacket).
// Throws MessageFileError (message_file.h) when the packet cannot be read or
// written, and lets a control's rejection (EControlError) through; the log
// window is hidden on every path.
RetrievalSummary RetrieveArticles(const RetrievalContext& context);

} // namespace qwk
