#include "session/session.h"

#include "archive/unzip_file.h"
#include "archive/zip_file.h"
#include "core/groups_file.h"
#include "counted.h"
#include "qwk/kill_rules.h"
#include "qwk_format/message_file.h"
#include "qwk_format/packet_control_files.h"
#include "qwk_format/thread_store.h"
#include "real_directory.h"
#include "reply/reply_packet_reader.h"
#include "run_interruption.h"
#include "vxutil.h"

#include <QDate>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

namespace {

void CreateDirectoryIfMissing(const std::string& path) {
    if (const std::string link = SymbolicLinkProblem(path, "The directory"); !link.empty())
        throw std::runtime_error(link);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return;
    if (!std::filesystem::create_directory(path, ec))
        throw std::system_error(ec ? ec : std::make_error_code(std::errc::io_error),
                                "Unable to create directory " + path);
}

} // namespace

std::string OpeningNotices::Text() const {
    std::string text;
    for (const std::string& line : Lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::string ConnectFailureMessage(const Settings& settings, const TransferOutcome& outcome) {
    return "Could not connect to " + settings.NntpServer + " port " +
           std::to_string(settings.NntpPort) + ": " + outcome.Text;
}

std::string RetrievalFailureMessage(const qwk::RetrievalSummary& summary) {
    return "Getting articles stopped; the rest waits for the next run: " + summary.ServerFailure;
}

std::string RefusedGroupsMessage(const qwk::RetrievalSummary& summary) {
    if (summary.RefusedGroups.empty())
        return {};
    std::string text =
        "The server refused " +
        Counted(static_cast<int>(summary.RefusedGroups.size()), "queued group", "queued groups") +
        "; nothing was fetched from it:";
    for (const qwk::RefusedGroup& group : summary.RefusedGroups)
        text += "\n    " + group.Group + ": " + group.Reply;
    return text;
}

std::string SkippedArticlesMessage(const qwk::RetrievalSummary& summary) {
    if (summary.Skipped.empty())
        return {};
    // A group of broken articles must not bury the rest of the summary.
    constexpr std::size_t Named = 10;
    std::string text =
        Counted(static_cast<int>(summary.Skipped.size()), "article", "articles") + " skipped:";
    for (std::size_t i = 0; i < summary.Skipped.size() && i < Named; ++i) {
        const qwk::SkippedArticle& skipped = summary.Skipped[i];
        text += "\n    # " + std::to_string(skipped.Number) + " of " + skipped.Group + ": " +
                skipped.Reason;
    }
    if (summary.Skipped.size() > Named)
        text += "\n    and " + std::to_string(summary.Skipped.size() - Named) +
                " more (the log names them)";
    return text;
}

std::string RetrievalResultText(const qwk::RetrievalSummary& summary) {
    std::string text;
    std::error_code error;
    if (summary.PacketWritten)
        text = Counted(summary.ArticlesAdded, "article", "articles") + " from " +
               Counted(summary.GroupsWithArticles, "group", "groups") + " added to " +
               summary.PacketPath + ".";
    else if (std::filesystem::exists(summary.PacketPath, error))
        text = "No new articles; the packet " + summary.PacketPath + " is unchanged.";
    else
        text = "No new articles; no packet was written.";
    // Group by group once articles were left out, so none seem lost.
    if (std::any_of(summary.Groups.begin(), summary.Groups.end(), qwk::LeftArticlesOut))
        for (const qwk::GroupTally& group : summary.Groups)
            if (group.Fetched > 0 || qwk::LeftArticlesOut(group)) {
                text += '\n';
                text += qwk::GroupTallyText(group);
            }
    if (summary.OwnArticlesSkipped > 0) {
        // Appended in pieces: GCC 12 misreads a literal plus a temporary.
        text += '\n';
        text += std::to_string(summary.OwnArticlesSkipped);
        text += summary.OwnArticlesSkipped == 1 ? " of your own article" : " of your own articles";
        text += " not added: Organization matches.";
    }
    for (const std::string& more : {SkippedArticlesMessage(summary), RefusedGroupsMessage(summary)})
        if (!more.empty())
            text += "\n" + more;
    if (summary.Stopped)
        text += "\n" + interruption::StopReason() + "; the rest waits for the next run.";
    if (summary.ServerFailed)
        text += "\n" + RetrievalFailureMessage(summary);
    return text;
}

std::string PostingResultText(const PostingSummary& summary) {
    std::string text = Counted(summary.Posted, "reply", "replies") + " posted";
    if (summary.Refused > 0)
        text += ", " + std::to_string(summary.Refused) + " refused";
    if (summary.NotPosted > summary.Refused)
        text += ", " + std::to_string(summary.NotPosted - summary.Refused) + " not sent";
    if (summary.NotPosted > 0)
        text += " (kept in " + summary.ArchiveName + ")";
    text += ".";
    if (const std::string setAside = SetAsideMessage(summary); !setAside.empty())
        text += "\n" + setAside;
    for (const std::string& change : summary.ConferenceChanges)
        text += "\n" + change;
    if (summary.Stopped)
        text += "\n" + interruption::StopReason() + "; the rest wait for the next run.";
    if (!summary.Packet.ArchiveUpdated)
        text += "\nCould not update " + summary.ArchiveName +
                "; it stays as it was, and its replies will be sent again.";
    else if (summary.Packet.KeptUnreadRest)
        text += "\nThe unread rest of the message file is kept in " + summary.ArchiveName + ".";
    for (const std::string& reason : summary.RefusalReasons) {
        text += "\nRefused in ";
        text += reason;
    }
    if (!summary.Failure.empty())
        text += "\n" + summary.Failure + ".";
    if (summary.NotPosted > 0)
        text += "\nView > Log shows the server's answers.";
    return text;
}

Session::Session(SessionViews& views)
    : Connection(std::make_unique<NewsConnection>(settings, views)),
      // The zip library is tried first; either missing ends the program.
      ZipFile1(std::make_unique<TZipFile>()), UnzipFile1(std::make_unique<TUnzipFile>()),
      views_(views) {}

Session::~Session() = default;

std::string Session::IniPath() const {
    return SettingsFilePath(StartDirectory);
}

bool Session::Open(const std::string& startDirectory, OpeningNotices& notices) {
    StartDirectory = startDirectory;
    TempDirectory = VxSlashIt(StartDirectory) + "TEMP";
    CreateDirectoryIfMissing(TempDirectory);
    const std::string workDirectory = VxSlashIt(StartDirectory) + "WORK";
    CreateDirectoryIfMissing(workDirectory);
    settings.WorkDirectory = workDirectory;
    for (const SettingsProblem& problem : ReadSettings(settings, IniPath())) {
        notices.Lines.push_back(problem.Message);
        notices.StopsBatchRun = notices.StopsBatchRun || problem.StopsBatchRun;
    }
    WriteSettings(settings, IniPath());
    std::string groupsNotice;
    const Result<bool> loaded = LoadGroups(Groups, StartDirectory, &groupsNotice);
    if (!loaded)
        throw GroupsFileError(loaded.Error());
    if (!groupsNotice.empty())
        notices.Lines.push_back(groupsNotice);
    return *loaded;
}

void Session::SaveTable() {
    if (const Result<bool> saved = SaveGroups(Groups, StartDirectory); !saved)
        throw GroupsFileError(saved.Error());
}

void Session::ConnectIfNeeded() {
    if (const TransferOutcome connected = Connection->ConnectIfNeeded(); !connected)
        throw std::runtime_error(ConnectFailureMessage(settings, connected));
}

qwk::RetrievalSummary Session::RetrievalRun() {
    ConnectIfNeeded();
    // Lines are only added while articles arrive; nothing is read.
    ThreadStore threads(ThreadStore::PathIn(StartDirectory));
    std::vector<std::string> ruleProblems;
    const qwk::KillRules rules = qwk::KillRules::Load(StartDirectory, ruleProblems);
    if (!ruleProblems.empty())
        views_.ShowError(OpeningNotices{ruleProblems, false}.Text());
    const qwk::RetrievalSummary summary = qwk::RetrieveArticles(
        {*Connection, Groups, settings, TempDirectory, views_.Log(), views_, views_.Progress(),
         *ZipFile1, *UnzipFile1, &threads, StartDirectory, &rules});
    // The packet is in place: the new LastRead values go to GROUPS.DAT now,
    // not at exit, so a run killed later does not deliver them again.
    SaveChangedTable(std::string("the read pointers are kept in ") + qwk::ReadPointerFileName +
                     " beside it until it can be");
    interruption::DurableStep("groups-saved");
    // GROUPS.DAT holds them now. Left behind, the file would do no harm: a
    // pointer is rolled forward only from where the file says it stood.
    std::error_code ignored;
    std::filesystem::remove(VxSlashIt(StartDirectory) + qwk::ReadPointerFileName, ignored);
    // Without it replies only lose their threads; the run has done its work.
    if (const Result<> saved = threads.Save(QDate::currentDate()); !saved)
        views_.ShowError(saved.Error() + "; replies to these articles go out without References.");
    return summary;
}

PostingSummary Session::PostingRun() {
    // Without replies there is nothing to connect for.
    if (FindReplyArchive(settings))
        ConnectIfNeeded();
    // Read only when a reply names a message to look up.
    ThreadStore threads(ThreadStore::PathIn(StartDirectory));
    PostingSummary summary = PostReplies(*Connection, Groups, settings, TempDirectory,
                                         VxSlashIt(StartDirectory) + "POSTED.DAT", views_.Log(),
                                         views_.Progress(), *UnzipFile1, *ZipFile1, {}, &threads);
    // The reader's changes to the queue are saved like the window's.
    SaveChangedTable("the reader's changes to the queue are not saved");
    return summary;
}

void Session::SaveChangedTable(const std::string& consequence) {
    if (!Groups.GroupsChanged)
        return;
    const Result<bool> saved = SaveGroups(Groups, StartDirectory);
    if (!saved)
        throw GroupsFileError(saved.Error());
    if (!*saved)
        throw GroupsFileError("Unable to write to " + VxSlashIt(StartDirectory) + "GROUPS.DAT; " +
                              consequence);
}

std::string Session::CatchUp(const std::vector<std::size_t>& indices) {
    std::string text;
    for (const std::size_t index : indices) {
        if (index >= Groups.Count())
            continue;
        NewsGroupRecord& group = Groups[index];
        const TransferOutcome selected = Connection->SelectGroup(group.Name);
        if (!text.empty())
            text += '\n';
        if (!selected) {
            text += group.Name + ": " + selected.Text;
            if (Connection->Disconnected())
                break;
            continue;
        }
        group.LastRead = selected.LastMessage;
        Groups.GroupsChanged = true;
        views_.GroupRowChanged(index);
        text += group.Name + ": caught up to article " + std::to_string(selected.LastMessage);
    }
    if (Groups.GroupsChanged)
        SaveTable();
    return text;
}

BatchStatus Session::RunBatch(BatchHalves halves) {
    BatchStatus status = BatchStatus::Done;
    const auto fail = [this, &status](BatchStatus failure, const std::string& message) {
        views_.ShowError(message);
        if (status == BatchStatus::Done)
            status = failure;
    };
    Guarded(views_, [&] {
        const TransferOutcome connected = Connection->ConnectAndWait();
        if (!connected) {
            // A stop signal cut the connect short; the signal is the news.
            if (!connected.Stopped())
                fail(BatchStatus::CouldNotConnect, ConnectFailureMessage(settings, connected));
            return;
        }
        try {
            if (halves != BatchHalves::PostOnly) {
                const qwk::RetrievalSummary retrieved = RetrievalRun();
                if (retrieved.ServerFailed)
                    fail(BatchStatus::ServerFailed, RetrievalFailureMessage(retrieved));
                if (const std::string refused = RefusedGroupsMessage(retrieved); !refused.empty())
                    fail(BatchStatus::GroupsRefused, refused);
                if (const std::string skipped = SkippedArticlesMessage(retrieved); !skipped.empty())
                    fail(BatchStatus::ArticlesSkipped, skipped);
            }
        } catch (const qwk::MessageFileError&) {
            status = BatchStatus::PacketNotWritten;
            throw;
        } catch (const GroupsFileError&) {
            status = BatchStatus::PacketNotWritten;
            throw;
        } catch (...) {
            status = BatchStatus::ServerFailed;
            throw;
        }
        if (interruption::StopRequested())
            return; // nothing new is begun
        if (halves != BatchHalves::GetOnly) {
            PostingSummary posted;
            try {
                posted = PostingRun();
            } catch (const GroupsFileError&) {
                status = BatchStatus::PacketNotWritten;
                throw;
            } catch (...) {
                if (status == BatchStatus::Done)
                    status = BatchStatus::RepliesLeft;
                throw;
            }
            if (const std::string left = RepliesLeftMessage(posted); !left.empty())
                fail(BatchStatus::RepliesLeft, left);
            if (const std::string setAside = SetAsideMessage(posted); !setAside.empty())
                fail(BatchStatus::PrivateRepliesSetAside, setAside);
        }
        Guarded(views_, [this] { Connection->DisconnectAndWait(); });
    });
    if (interruption::StopRequested()) {
        // The run ended early on purpose; that, not what it left, is the news.
        views_.ShowError("Stopped by signal " + std::to_string(interruption::StopSignal()) +
                         "; the rest waits for the next run.");
        status = static_cast<BatchStatus>(static_cast<int>(BatchStatus::StoppedBySignal) +
                                          interruption::StopSignal());
    }
    return status;
}
