// The open session: the settings, the newsgroup table, the connection and
// the zip components of one start directory, and the runs that use them.
// It knows no widgets; the main window shows what it reports, and a batch run
// or a test reports the same things to standard error and plain lists.
#pragma once

#include "core/newsgroup_table.h"
#include "core/run_views.h"
#include "core/settings.h"
#include "nntp/news_connection.h"
#include "qwk/retrieval_run.h"
#include "reply/posting_run.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

class TZipFile;
class TUnzipFile;

// What a batch run came to, as its exit status; the README lists them. The
// first failure decides.
enum class BatchStatus {
    Done = 0,
    CouldNotStart = 1,    // settings or files at start-up, a zip library missing
    CouldNotConnect = 2,  // connecting or logging in failed
    ServerFailed = 3,     // the server failed or went away during the run
    PacketNotWritten = 4, // the packet, or GROUPS.DAT after it, could not be written
    RepliesLeft = 5,      // replies were not posted (they stay in the reply packet)
    // Everything else done; private replies went to the mbox file instead.
    PrivateRepliesSetAside = 6,
    // Everything else done; the server does not have, or refused, a queued
    // group.
    GroupsRefused = 7,
    // Everything else done; articles that could not be taken (too large, a
    // line too long, never ending) were skipped for good.
    ArticlesSkipped = 8,
    // 128 + the signal's number (143 for SIGTERM, 130 for SIGINT): a stop
    // signal ended the run early, at a point where nothing is half done.
    StoppedBySignal = 128,
};

// Which halves of the round trip a batch run does: BATCH does both, BATCH
// GET only Get Articles, BATCH POST only Post Articles.
enum class BatchHalves { Both, GetOnly, PostOnly };

// Where the session shows what it does: the status line (ConnectionView), the
// grid's rows, the log window, the progress window and the error box.
class SessionViews : public ConnectionView, public GroupRowView {
public:
    virtual RunLog& Log() = 0;
    virtual ProgressView& Progress() = 0;
    // An error that ended a step; a batch run writes it to standard error.
    virtual void ShowError(const std::string& text) = 0;
};

// Runs a step; an exception that escapes it is shown, as the window shows
// the error that ends a command, and the session goes on. False when one
// escaped.
template <typename Step> bool Guarded(SessionViews& views, Step&& step) {
    try {
        step();
        return true;
    } catch (const std::exception& e) {
        views.ShowError(e.what());
    } catch (...) {
        views.ShowError("Unexpected error");
    }
    return false;
}

// What opening the start directory had to tell: values that could not be
// read and lines of GROUPS.DAT that were skipped. The start goes on.
struct OpeningNotices {
    std::vector<std::string> Lines;
    // A batch run on such a stand-in could fetch from, or write to, the
    // wrong place (a Qwk ID that is not a file name, a port that is not one).
    bool StopsBatchRun = false;
    // The notices as one text, a line each.
    std::string Text() const;
};

class Session {
public:
    // Creates the connection, then the zip and the unzip component, which
    // end the program when their library is missing.
    explicit Session(SessionViews& views);
    ~Session();

    // Takes startDirectory as the program's: TEMP and WORK made there, the
    // settings read from ZANDREL.INI and written back, GROUPS.DAT loaded.
    // Throws when a directory cannot be made or a file cannot be read or
    // written; what it noticed so far is in notices all the same. True when
    // GROUPS.DAT was read into the table.
    bool Open(const std::string& startDirectory, OpeningNotices& notices);

    std::string IniPath() const;
    // GROUPS.DAT written now; a failure to write it is thrown with its text.
    // One that cannot be made just now is left for a later save.
    void SaveTable();

    // Get Articles, connected first when no connection is open (a failure to
    // connect is thrown with ConnectFailureMessage's text): the thread store
    // read, the packet written, GROUPS.DAT saved right after it (a failure
    // then is thrown as GroupsFileError), the thread store saved.
    qwk::RetrievalSummary RetrievalRun();
    // Post Articles, connected first the same way, with the thread store for
    // the replies' References. Groups the reader added or dropped are saved
    // to GROUPS.DAT at once (a failure is thrown as GroupsFileError).
    PostingSummary PostingRun();

    // Catch up: each group's LastRead goes to the server's last article, so
    // the next run starts after it; GROUPS.DAT is saved. The text tells what
    // was done, group by group (a group the server refuses is named with
    // its answer). Needs the connection open.
    std::string CatchUp(const std::vector<std::size_t>& indices);

    // The unattended round trip: connect, get articles, post replies,
    // disconnect (leaving out the half not asked for). The first failure
    // decides the status; every failure is shown as it happens.
    BatchStatus RunBatch(BatchHalves halves = BatchHalves::Both);

    std::string StartDirectory;
    std::string TempDirectory;
    Settings settings;
    NewsGroupTable Groups;
    std::unique_ptr<NewsConnection> Connection;
    std::unique_ptr<TZipFile> ZipFile1;
    std::unique_ptr<TUnzipFile> UnzipFile1;

private:
    // GROUPS.DAT saved now, when the table changed; a failure is thrown as
    // GroupsFileError, saying what it costs.
    void SaveChangedTable(const std::string& consequence);
    // Throws when no connection is open and none can be made.
    void ConnectIfNeeded();

    SessionViews& views_;
};

// "Could not connect to HOST port N: reason", the same in the window's box
// and on a batch run's standard error.
std::string ConnectFailureMessage(const Settings& settings, const TransferOutcome& outcome);
std::string RetrievalFailureMessage(const qwk::RetrievalSummary& summary);
// "The server refused 1 queued group: ..." and "1 article skipped: ...",
// for the summary and a batch run's standard error; empty when none.
std::string RefusedGroupsMessage(const qwk::RetrievalSummary& summary);
std::string SkippedArticlesMessage(const qwk::RetrievalSummary& summary);
// The summaries Get Articles and Post Articles end with.
std::string RetrievalResultText(const qwk::RetrievalSummary& summary);
std::string PostingResultText(const PostingSummary& summary);
