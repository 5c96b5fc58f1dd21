#include "qwk/retrieval_run.h"

#include "archive/member_deflater.h"
#include "archive/unzip_file.h"
#include "archive/zip_file.h"
#include "atomic_file.h"
#include "mime/article_decoder.h"
#include "mime/packet_charset.h"
#include "qwk/group_plan.h"
#include "qwk/kill_rules.h"
#include "qwk/retrieval_rules.h"
#include "qwk_format/message_file.h"
#include "qwk_format/packet_control_files.h"
#include "qwk_format/packet_packing.h"
#include "qwk_format/qwk_message_writer.h"
#include "qwk_format/thread_store.h"
#include "run_interruption.h"
#include "vxutil.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qwk {
namespace {

std::string HeaderValue(const TDocHeaders& headers, const char* name, std::string fallback) {
    if (const TDocHeader* header = headers.Find(name))
        return header->Value;
    return fallback;
}

// The wait for every article handles window messages already; the extra
// pass the run makes before each fetch is there to keep the log moving, and
// a poll of every source per article would cost more than the log needs.
class MessagePump {
public:
    void Pump() {
        if (sinceLast_.isValid() && sinceLast_.elapsed() < IntervalMs)
            return;
        QCoreApplication::processEvents();
        sinceLast_.start();
    }

private:
    static constexpr qint64 IntervalMs = 10;
    QElapsedTimer sinceLast_;
};

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

class Run {
public:
    explicit Run(const RetrievalContext& context) : c_(context) {}

    RetrievalSummary Execute();

private:
    enum class GroupOutcome { Done, Ended };
    // Where the group goes on after one article.
    enum class ArticleOutcome {
        Next,          // with the next article, on the same connection
        NextOnNewOne,  // with the next article, on a connection made again
        AgainOnNewOne, // with this article again, on a connection made again
        Ended,
    };

    GroupOutcome FetchGroup(std::size_t index);
    ArticleOutcome FetchArticle(std::size_t index, std::int32_t number, bool retried);
    TransferOutcome SelectGroup(const std::string& name);
    TransferOutcome ConnectAgain();
    void Skip(const NewsGroupRecord& group, std::int32_t number, const std::string& reason);
    GroupOutcome Stopped();
    void NoteTally(const GroupPlan& plan);
    void NoteServerFailure(const TransferOutcome& outcome);
    void MoveLastRead(std::size_t index, std::int32_t value);
    void SaveArticle(NewsGroupRecord& group, std::int32_t articleNumber);
    void TakeOverUncollectedPacket();
    void RollReadPointersForward(const std::vector<ReadPointerMove>& moves, const char* where);
    void KeepReadPointers(const std::vector<ReadPointerMove>& moves);
    void LearnFromEarlierPackets();
    void OpenMessageFile();
    void FinishPacket();
    void DiscardMessageFile();
    void RestoreLastReadValues();

    const RetrievalContext& c_;
    std::string archivePath_;
    // Deflates MESSAGES.DAT as it is written, so that packing only copies it.
    std::unique_ptr<MemberDeflater> deflater_;
    std::unique_ptr<MessageFile> messageFile_;
    std::optional<MessageWriter> writer_;
    std::optional<HeadersSpool> headersSpool_;
    std::string messageText_; // reused for every message of the run
    ReceivedArticle article_; // reused for every article
    std::vector<std::int32_t> lastReadAtStart_;
    // What the uncollected packet held when the run began.
    bool continuesPacket_ = false;
    std::size_t earlierMessages_ = 0;
    std::vector<ReadPointerMove> earlierMoves_;
    MessagePump pump_;
    // What the thread store dates this run's articles with.
    const QDate today_ = QDate::currentDate();
    RetrievalSummary summary_;
    // For the progress window.
    void ReportProgress(const std::string& groupName);
    int queuedGroups_ = 0;
    int groupOrdinal_ = 0;
    int articlesInGroup_ = 0;
    int articleOrdinal_ = 0;
    const NewsGroupRecord* lastGroupAdded_ = nullptr;
    // The group's rules, when its articles are judged only once fetched.
    std::vector<KillRule> judgeAfterFetch_;
};

void Run::ReportProgress(const std::string& groupName) {
    c_.log.SetProgress(
        {"Retrieving articles from " + groupName,
         GroupArticleCounts(groupOrdinal_, queuedGroups_, articleOrdinal_, articlesInGroup_),
         articleOrdinal_, articlesInGroup_});
}

RetrievalSummary Run::Execute() {
    if (c_.connection.Disconnected())
        return summary_;
    // Nothing is fetched for a packet that has nowhere to go.
    const std::string& work = c_.settings.WorkDirectory;
    if (!std::filesystem::is_directory(work) || ::access(work.c_str(), W_OK | X_OK) != 0)
        throw MessageFileError("The Work Directory " + work + " is missing or cannot be written");

    archivePath_ = PreparePacket(c_.settings, c_.tempDirectory);
    summary_.PacketPath = archivePath_;
    const LogHider hider(c_.log);
    // Pointers of a packet already collected, which GROUPS.DAT did not take.
    if (!c_.readPointerDirectory.empty())
        RollReadPointersForward(ReadReadPointerFile(c_.readPointerDirectory),
                                "An earlier packet held");
    LearnFromEarlierPackets();
    TakeOverUncollectedPacket();

    lastReadAtStart_.reserve(c_.table.Count());
    for (std::size_t i = 0; i < c_.table.Count(); ++i)
        lastReadAtStart_.push_back(c_.table[i].LastRead);

    c_.log.SetCaption("Retrieving articles");
    c_.log.Clear();
    c_.log.Show();
    for (std::size_t i = 0; i < c_.table.Count(); ++i)
        queuedGroups_ += c_.table[i].Conference >= 0 ? 1 : 0;

    try {
        for (std::size_t i = 0; i < c_.table.Count(); ++i) {
            QCoreApplication::processEvents();
            if (c_.table[i].Conference < 0)
                continue;
            const GroupOutcome outcome = FetchGroup(i);
            if (!summary_.Groups.empty() && summary_.Groups.back().Name == c_.table[i].Name &&
                LeftArticlesOut(summary_.Groups.back()))
                c_.log.AppendLine("    " + GroupTallyText(summary_.Groups.back()));
            if (outcome == GroupOutcome::Ended)
                break;
        }
        if (messageFile_)
            FinishPacket();
        else if (const auto waiting = UncollectedPackets(c_.settings); !waiting.empty())
            summary_.PacketPath = waiting.back();
        return summary_;
    } catch (const MessageFileError&) {
        // No packet can be made, so give the saved articles back to the next
        // run instead of losing them.
        DiscardMessageFile();
        RestoreLastReadValues();
        throw;
    } catch (...) {
        // The control refused a call. What was saved has its LastRead moved
        // already, so it still goes into a packet rather than being lost.
        // The refusal is what the user is shown; a failure here is logged.
        // A message file that holds nothing makes no packet.
        if (messageFile_ && earlierMessages_ + (writer_ ? writer_->MessagesWritten() : 0) == 0) {
            DiscardMessageFile();
        } else if (messageFile_) {
            try {
                FinishPacket();
            } catch (const std::exception& packing) {
                c_.log.AppendLine(std::string("The packet could not be made: ") + packing.what());
            } catch (...) {
                c_.log.AppendLine("The packet could not be made.");
            }
        }
        throw;
    }
}

Run::GroupOutcome Run::FetchGroup(std::size_t index) {
    NewsConnection& connection = c_.connection;
    NewsGroupRecord& group = c_.table[index];

    if (interruption::StopRequested())
        return Stopped();

    ++groupOrdinal_;
    articleOrdinal_ = articlesInGroup_ = 0;
    ReportProgress(group.Name);
    c_.log.AppendLine("Selecting newsgroup: " + group.Name);
    const TransferOutcome selected = SelectGroup(group.Name);
    if (selected.Stopped())
        return Stopped();
    if (!selected) {
        if (interruption::StopRequested())
            return Stopped();
        if (connection.Disconnected()) {
            NoteServerFailure(selected);
            return GroupOutcome::Ended;
        }
        c_.log.AppendLine("    The server refused the group: " + selected.Text);
        summary_.RefusedGroups.push_back({group.Name, selected.Text});
        return GroupOutcome::Done;
    }

    // The first fetch, the cap and the kill rules decide what is asked for.
    summary_.Groups.push_back({group.Name});
    const GroupPlan plan = PlanGroup(connection, group.Name, selected, group.LastRead,
                                     c_.settings.ArticlesPerRun, c_.rules);
    if (plan.Failure) {
        if (plan.Failure->Stopped())
            return Stopped();
        NoteServerFailure(*plan.Failure);
        return GroupOutcome::Ended;
    }
    NoteTally(plan);
    const std::int64_t first = plan.First;
    const std::int32_t last = plan.Last;
    const bool walkListed = plan.Listed;
    const std::vector<std::int32_t>& listed = plan.Numbers;

    const std::size_t count = walkListed     ? listed.size()
                              : first > last ? 0
                                             : static_cast<std::size_t>(last - first + 1);
    const auto numberAt = [&](std::size_t i) {
        return walkListed ? listed[i]
                          : static_cast<std::int32_t>(first + static_cast<std::int64_t>(i));
    };
    const auto planFrom = [&](std::size_t i) {
        if (walkListed)
            connection.PlanArticles(std::vector<std::int32_t>(
                listed.begin() + static_cast<std::ptrdiff_t>(i), listed.end()));
        else if (i < count)
            connection.PlanArticles(first + static_cast<std::int64_t>(i), last);
    };
    articlesInGroup_ = static_cast<int>(count);
    planFrom(0);
    bool retried = false;
    for (std::size_t i = 0; i < count;) {
        const ArticleOutcome outcome = FetchArticle(index, numberAt(i), retried);
        if (outcome == ArticleOutcome::Ended)
            return GroupOutcome::Ended;
        retried = outcome == ArticleOutcome::AgainOnNewOne;
        if (!retried)
            ++i;
        if (outcome == ArticleOutcome::Next)
            continue;
        if (interruption::StopRequested())
            return Stopped();
        if (i == count)
            break; // whatever comes next connects again when it needs to
        // The new connection has no group selected and nothing planned.
        const TransferOutcome reselected = SelectGroup(group.Name);
        if (!reselected) {
            NoteServerFailure(reselected);
            return GroupOutcome::Ended;
        }
        planFrom(i);
    }
    // The numbers between, skipped and killed ones among them, are done with.
    if (group.LastRead != plan.FinalLastRead)
        MoveLastRead(index, plan.FinalLastRead);
    return GroupOutcome::Done;
}

void Run::NoteTally(const GroupPlan& plan) {
    GroupTally& tally = summary_.Groups.back();
    tally.SkippedByFirstFetch = plan.SkippedByFirstFetch;
    tally.SkippedByCap = plan.SkippedByCap;
    tally.Killed = plan.Killed;
    judgeAfterFetch_ = plan.JudgeAfterFetch;
}

Run::ArticleOutcome Run::FetchArticle(std::size_t index, std::int32_t number, bool retried) {
    NewsConnection& connection = c_.connection;
    NewsGroupRecord& group = c_.table[index];
    if (interruption::StopRequested()) {
        Stopped();
        return ArticleOutcome::Ended;
    }
    const std::int32_t previousLastRead = group.LastRead;
    // Moved before the fetch, so an article that is missing or own is never
    // asked for again.
    MoveLastRead(index, number);
    if (!retried)
        ++articleOrdinal_;
    ReportProgress(group.Name);
    c_.log.AppendLine("    Retrieving article # " + std::to_string(number));
    pump_.Pump();

    TransferOutcome fetched;
    try {
        fetched = connection.GetArticle(number, article_);
    } catch (...) {
        MoveLastRead(index, previousLastRead);
        throw;
    }

    if (fetched.Stopped()) {
        // Cut off on its way: it comes with the next run.
        MoveLastRead(index, previousLastRead);
        Stopped();
        return ArticleOutcome::Ended;
    }
    if (!fetched) {
        // A stop may close the connection at once: that is no drop to mend.
        if (interruption::StopRequested()) {
            MoveLastRead(index, previousLastRead);
            Stopped();
            return ArticleOutcome::Ended;
        }
        const bool dropped = connection.Disconnected();
        if (ArticleIsGone(fetched.ReplyCode) && !dropped) {
            c_.log.AppendLine("        Article not found.");
            return ArticleOutcome::Next;
        }
        // Asked for again it would only be too large again.
        if (fetched.ControlError == nntpErrorTooLarge) {
            Skip(group, number, fetched.Text);
            return dropped ? ArticleOutcome::NextOnNewOne : ArticleOutcome::Next;
        }
        if (dropped && retried && fetched.DocumentBegun) {
            // Twice begun on a fresh connection and never finished: it is
            // this article, not the server.
            Skip(group, number, fetched.Text + " (twice)");
            return ArticleOutcome::NextOnNewOne;
        }
        // Not the article's fault: leave it for the next attempt or the
        // next run instead of consuming every number that is left.
        MoveLastRead(index, previousLastRead);
        if (!dropped) {
            c_.log.AppendLine("        The server refused the article: " + fetched.Text);
            NoteServerFailure(fetched);
            return ArticleOutcome::Ended;
        }
        c_.log.AppendLine("        Connection lost: " + fetched.Text);
        if (retried) {
            NoteServerFailure(fetched);
            return ArticleOutcome::Ended;
        }
        return ArticleOutcome::AgainOnNewOne;
    }

    const std::string organization = HeaderValue(article_.Headers, "Organization", "");
    if (IsOwnArticle(organization, c_.settings.Organization)) {
        c_.log.AppendLine("        Article orginated here. Ignoring.");
        ++summary_.OwnArticlesSkipped;
        return ArticleOutcome::Next;
    }

    if (!judgeAfterFetch_.empty() && Kills(judgeAfterFetch_, FactsOf(number, article_))) {
        c_.log.AppendLine("        Killed by a rule.");
        ++summary_.Groups.back().Killed;
        return ArticleOutcome::Next;
    }

    c_.log.AppendLine("        Saving article.");
    const std::size_t writtenBefore = writer_ ? writer_->MessagesWritten() : 0;
    try {
        SaveArticle(group, number);
    } catch (...) {
        // None of it reached the packet (it could not be decoded, say): it
        // comes with the next run instead of being passed over.
        if ((writer_ ? writer_->MessagesWritten() : 0) == writtenBefore)
            MoveLastRead(index, previousLastRead);
        throw;
    }
    return ArticleOutcome::Next;
}

// Selects the group, connecting again first when the connection is gone
// (the server closes one left idle), and once more when it drops on the
// way. Fails with the connection closed when it cannot be made again.
TransferOutcome Run::SelectGroup(const std::string& name) {
    NewsConnection& connection = c_.connection;
    if (connection.Disconnected()) {
        if (TransferOutcome connected = ConnectAgain(); !connected)
            return connected;
    }
    TransferOutcome selected = connection.SelectGroup(name);
    if (!selected && connection.Disconnected() && !interruption::StopRequested()) {
        c_.log.AppendLine("    Connection lost: " + selected.Text);
        if (TransferOutcome connected = ConnectAgain(); !connected)
            return connected;
        selected = connection.SelectGroup(name);
    }
    return selected;
}

TransferOutcome Run::ConnectAgain() {
    c_.log.AppendLine("    Connecting again to " + c_.settings.NntpServer);
    ++summary_.Reconnections;
    TransferOutcome connected = c_.connection.Reconnect();
    if (!connected) {
        connected.Text = "Could not connect again: " + connected.Text;
        c_.log.AppendLine("    " + connected.Text);
    }
    return connected;
}

void Run::Skip(const NewsGroupRecord& group, std::int32_t number, const std::string& reason) {
    c_.log.AppendLine("        Skipped: " + reason + ".");
    summary_.Skipped.push_back({group.Name, number, reason});
}

Run::GroupOutcome Run::Stopped() {
    c_.log.AppendLine(interruption::StopReason() + "; the rest waits for the next run.");
    summary_.Stopped = true;
    return GroupOutcome::Ended;
}

void Run::NoteServerFailure(const TransferOutcome& outcome) {
    summary_.ServerFailed = true;
    summary_.ServerFailure = outcome.Text;
}

void Run::MoveLastRead(std::size_t index, std::int32_t value) {
    c_.table[index].LastRead = value;
    c_.table.GroupsChanged = true;
    c_.rows.GroupRowChanged(index);
}

// The packet the reader has not collected yet is unpacked into TEMP, so
// that what this run saves goes after its messages.
void Run::TakeOverUncollectedPacket() {
    std::error_code error;
    if (!std::filesystem::exists(archivePath_, error))
        return;
    if (!UnpackPacket(c_.unzip, c_.progress, archivePath_, c_.tempDirectory))
        throw MessageFileError("Unable to add to the packet " + archivePath_ +
                               ", which was not collected: it cannot be unpacked into " +
                               c_.tempDirectory + " (unzip error " +
                               std::to_string(c_.unzip.ResultCode) +
                               "). Is the disk full, or the packet damaged?");
    const std::string temp = VxSlashIt(c_.tempDirectory);
    const auto messages = CountMessages(temp + "MESSAGES.DAT");
    if (!messages)
        throw MessageFileError("Unable to add to the packet " + archivePath_ +
                               ", which was not collected: its MESSAGES.DAT is damaged. Move "
                               "the packet away, and the next run starts a new one.");
    continuesPacket_ = true;
    earlierMessages_ = *messages;
    earlierMoves_ = ReadReadPointerFile(c_.tempDirectory);
    RollReadPointersForward(earlierMoves_, "The packet already holds");
}

// Each packet still waiting carries the read pointers of the run that made
// it; the articles in it are never fetched again.
void Run::LearnFromEarlierPackets() {
    const std::string moves = VxSlashIt(c_.tempDirectory) + ReadPointerFileName;
    for (const std::string& packet : UncollectedPackets(c_.settings)) {
        if (packet == archivePath_ ||
            !UnpackOneFile(c_.unzip, packet, ReadPointerFileName, c_.tempDirectory))
            continue;
        RollReadPointersForward(ReadReadPointerFile(c_.tempDirectory), "A waiting packet holds");
        std::remove(moves.c_str());
    }
}

// A run killed between putting the packet in place and saving GROUPS.DAT,
// or one that could not save it, left the read pointers where they were
// before its articles. A pointer the user has moved since is left alone.
void Run::RollReadPointersForward(const std::vector<ReadPointerMove>& moves, const char* where) {
    for (const ReadPointerMove& move : moves) {
        for (std::size_t i = 0; i < c_.table.Count(); ++i) {
            if (c_.table[i].Name != move.Group || c_.table[i].LastRead != move.From ||
                move.From == move.To)
                continue;
            MoveLastRead(i, move.To);
            c_.log.AppendLine(std::string(where) + " the articles of " + move.Group + " up to # " +
                              std::to_string(move.To) + ".");
        }
    }
}

// Durably, before the packet is published: the moves of the packets kept
// here before are chained to this one's, from what GROUPS.DAT last held.
void Run::KeepReadPointers(const std::vector<ReadPointerMove>& moves) {
    std::vector<ReadPointerMove> kept = ReadReadPointerFile(c_.readPointerDirectory);
    for (const ReadPointerMove& move : moves) {
        const auto earlier = std::find_if(kept.begin(), kept.end(), [&](const ReadPointerMove& k) {
            return k.Group == move.Group;
        });
        if (earlier == kept.end())
            kept.push_back(move);
        else
            *earlier = {move.Group, earlier->To == move.From ? earlier->From : move.From, move.To};
    }
    const std::string path = VxSlashIt(c_.readPointerDirectory) + ReadPointerFileName;
    if (const AtomicWriteResult written = WriteFileAtomically(path, ReadPointerFileText(kept));
        !written.ok())
        throw MessageFileError("Unable to write " + path + " (" + written.error +
                               "); the packet is not made, and the next run gets its "
                               "articles again");
}

void Run::OpenMessageFile() {
    const std::string path = VxSlashIt(c_.tempDirectory) + "MESSAGES.DAT";
    headersSpool_.emplace(c_.tempDirectory);
    if (c_.zip.CompFactor > 0) {
        std::optional<MemberDeflater::Continuation> earlier;
        if (continuesPacket_)
            earlier = MemberDeflater::Continuation{archivePath_, path};
        deflater_ = std::make_unique<MemberDeflater>(
            "MESSAGES.DAT", DeflatedMessagesPath(archivePath_), c_.zip.CompFactor, earlier);
    }
    const auto copyToDeflater = [this] {
        if (deflater_)
            messageFile_->CopyTo(
                [deflater = deflater_.get()](std::string_view bytes) { deflater->Append(bytes); });
    };
    if (continuesPacket_) {
        messageFile_ = std::make_unique<MessageFile>(path, MessageFile::Mode::Append);
        copyToDeflater();
        writer_.emplace(*messageFile_);
        writer_->SetHeadersSpool(&*headersSpool_);
        writer_->SetCharset(c_.settings.CharacterSet);
        writer_->SetFileOffset(std::filesystem::file_size(path));
        return;
    }
    messageFile_ = std::make_unique<MessageFile>(path);
    copyToDeflater();
    writer_.emplace(*messageFile_);
    writer_->SetHeadersSpool(&*headersSpool_);
    writer_->SetCharset(c_.settings.CharacterSet);
    writer_->WriteBanner();
}

void Run::SaveArticle(NewsGroupRecord& group, std::int32_t articleNumber) {
    if (!messageFile_)
        OpenMessageFile();
    ++summary_.ArticlesAdded;
    ++summary_.Groups.back().Fetched;
    // The table's groups are fetched one after the other.
    if (lastGroupAdded_ != &group) {
        lastGroupAdded_ = &group;
        ++summary_.GroupsWithArticles;
    }

    // What the reader sees: the article's text, not its wire form, in the
    // packet's character set.
    const TDocHeaders& received = article_.Headers;
    const mime::DecodedArticle decoded = mime::DecodeArticle(
        received.All(), article_.Text, static_cast<std::size_t>(c_.settings.LineWidth));
    const mime::PacketCharset charset = c_.settings.CharacterSet;
    ArticleHeaders headers;
    headers.From = mime::ToPacketCharset(decoded.From, charset);
    headers.Subject = mime::ToPacketCharset(decoded.Subject, charset);
    headers.Date = HeaderValue(received, "Date", DefaultDateValue);
    headers.MessageId = HeaderValue(received, "Message-ID", "");
    headers.References = HeaderValue(received, "References", "");
    headers.Organization =
        mime::ToPacketCharset(HeaderValue(received, "Organization", ""), charset);

    SplitIntoMessages(
        mime::ToPacketCharset(decoded.Body, charset), c_.settings.LinesPerMessage, messageText_,
        [&](std::string_view lines, bool moreFollows) {
            writer_->WriteMessage(headers, articleNumber, group, lines, moreFollows);
        },
        mime::QwkLineEnd(charset));

    if (c_.threads)
        c_.threads->Remember(static_cast<std::uint16_t>(group.Conference), articleNumber,
                             HeaderValue(received, "Message-ID", ""),
                             HeaderValue(received, "References", ""), today_, decoded.Subject);

    // Stop at the first failed write rather than consume the rest of the
    // groups for a packet that cannot be made.
    messageFile_->ThrowIfFailed();
    interruption::DurableStep("article-saved");
}

void Run::FinishPacket() {
    const std::size_t messageCount = earlierMessages_ + writer_->MessagesWritten();
    writer_.reset();
    std::unique_ptr<MessageFile> file = std::move(messageFile_);
    file->Close();

    PacketDescription packet;
    packet.ServerName = c_.settings.NntpServer;
    packet.QwkId = c_.settings.QwkId;
    packet.UserName = c_.settings.NntpUserId.empty() ? c_.settings.QwkId : c_.settings.NntpUserId;
    packet.MessageCount = messageCount;
    packet.PacketTime = LocalNow();
    packet.Charset = c_.settings.CharacterSet;
    // This run's moves replace those of earlier runs for the same group.
    std::vector<ReadPointerMove> moves = earlierMoves_;
    for (std::size_t i = 0; i < lastReadAtStart_.size() && i < c_.table.Count(); ++i) {
        const NewsGroupRecord& group = c_.table[i];
        if (group.LastRead == lastReadAtStart_[i])
            continue;
        std::erase_if(moves, [&](const ReadPointerMove& m) { return m.Group == group.Name; });
        moves.push_back({group.Name, lastReadAtStart_[i], group.LastRead});
    }
    try {
        WritePacketControlFiles(c_.tempDirectory, packet, c_.table);
        WriteReadPointerFile(c_.tempDirectory, moves);
        headersSpool_->AppendTo(c_.tempDirectory);
    } catch (const std::runtime_error& error) {
        throw MessageFileError(error.what());
    }
    if (!c_.readPointerDirectory.empty())
        KeepReadPointers(moves);

    // Replies to these articles find them only if their lines are on disk
    // before the packet is; a failure is told when the store is saved.
    if (c_.threads)
        (void)c_.threads->Flush();

    std::optional<DeflatedMember> deflated;
    if (deflater_)
        deflated = deflater_->Finish(VxSlashIt(c_.tempDirectory) + "MESSAGES.DAT");
    deflater_.reset();
    // Unpacked, the articles are no use to a reader: they go back to the
    // next run like those of a message file that could not be written.
    if (!PackPacket(c_.zip, c_.progress, archivePath_, c_.tempDirectory,
                    deflated ? &*deflated : nullptr))
        throw MessageFileError("Unable to write the packet " + archivePath_ + " (zip error " +
                               std::to_string(c_.zip.ResultCode) + ")");
    summary_.PacketWritten = true;
    interruption::DurableStep("packet-in-place");
}

void Run::DiscardMessageFile() {
    writer_.reset();
    headersSpool_.reset();
    messageFile_.reset();
    deflater_.reset();
    std::remove((VxSlashIt(c_.tempDirectory) + "MESSAGES.DAT").c_str());
}

void Run::RestoreLastReadValues() {
    for (std::size_t i = 0; i < lastReadAtStart_.size() && i < c_.table.Count(); ++i) {
        if (c_.table[i].LastRead != lastReadAtStart_[i])
            MoveLastRead(i, lastReadAtStart_[i]);
    }
}

} // namespace

std::string GroupTallyText(const GroupTally& tally) {
    std::string text = tally.Name + ": " + std::to_string(tally.Fetched) + " fetched";
    if (tally.SkippedByFirstFetch > 0)
        text += ", " + std::to_string(tally.SkippedByFirstFetch) + " older left by the first fetch";
    if (tally.SkippedByCap > 0)
        text += ", " + std::to_string(tally.SkippedByCap) + " older skipped by the per-run cap";
    if (tally.Killed > 0)
        text += ", " + std::to_string(tally.Killed) + " killed by rules";
    return text;
}

bool LeftArticlesOut(const GroupTally& tally) {
    return tally.SkippedByFirstFetch > 0 || tally.SkippedByCap > 0 || tally.Killed > 0;
}

RetrievalSummary RetrieveArticles(const RetrievalContext& context) {
    Run run(context);
    return run.Execute();
}

} // namespace qwk
