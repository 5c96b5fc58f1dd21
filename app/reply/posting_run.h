// Post Articles: every reply of the reply packet goes to the news server as a
// Usenet article in the newsgroup its conference number is queued as, one
// after the other. Replies that are not posted stay in the reply packet.
#pragma once

#include "reply/article_headers.h"
#include "reply/reply_packet_reader.h"

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class NewsConnection;
class NewsGroupTable;
class ProgressView;
class RunLog;
class TUnzipFile;
class TZipFile;
class ThreadStore;
struct Settings;

// Where a message identifier's time and random part come from.
struct MessageIdSource {
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    std::function<std::string()> Random = UniqueToken;
};

struct PostingSummary {
    bool Ran = false; // false: no reply archive, no connection or no readable packet
    int Posted = 0;
    int NotPosted = 0; // refused, failed, held back or without a queued newsgroup
    int Refused = 0;   // of NotPosted: those the server refused or did not take
    // One line per refused reply: the group and the server's words.
    std::vector<std::string> RefusalReasons;
    // Private replies taken out of the packet into SetAsideFile, not posted.
    int SetAside = 0;
    std::string SetAsideFile;
    // The reply archive's file name (MYBBS.REP); empty when there is none.
    std::string ArchiveName;
    ReplyPacketOutcome Packet;
    // Why the packet could not be read, or why replies were held back
    // unsent; empty when neither happened.
    std::string Failure;
    // With Packet.KeptUnreadRest: the replies read before the damage.
    int DamagedAfter = 0;
    // A stop signal arrived; the replies not yet sent were kept.
    bool Stopped = false;
    // What the reader asked of the queue (TODOOR.EXT, control messages), one
    // sentence each, as done or refused.
    std::vector<std::string> ConferenceChanges;
};

// Needs an open connection; does nothing, and shows nothing, without one or
// without a reply archive. Reports through the log window and the status line.
// journalPath: where the run records each reply it sends (posting_journal.h),
// so that a run that ends early never leads to a reply posted twice.
// threads: the articles Get Articles wrote, for the References of replies
// (none: replies start threads, as a packet made elsewhere would have them).
// The reader's requests to add, drop or reset a conference change the table
// (GroupsChanged set); a control message is carried out, never posted.
PostingSummary PostReplies(NewsConnection& connection, NewsGroupTable& table,
                           const Settings& settings, const std::string& tempDirectory,
                           const std::string& journalPath, RunLog& log, ProgressView& progress,
                           TUnzipFile& unzip, TZipFile& zip, const MessageIdSource& messageIds = {},
                           const ThreadStore* threads = nullptr);

// For the batch run's standard error: what is left of the replies when not
// all were posted ("1 of 3 replies were not posted; ..."), naming a damaged
// rest of the message file too. Empty when nothing is left.
std::string RepliesLeftMessage(const PostingSummary& summary);

// For the batch run's standard error: the private replies set aside, and
// where. Empty when there were none.
std::string SetAsideMessage(const PostingSummary& summary);
