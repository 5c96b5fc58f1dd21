#include "reply/posting_run.h"

#include "ascii.h"
#include "core/run_views.h"
#include "counted.h"
#include "mime/packet_charset.h"
#include "mime/text_charset.h"
#include "nntp/news_connection.h"
#include "qwk_format/references.h"
#include "qwk_format/thread_store.h"
#include "reply/article_headers.h"
#include "reply/posting_journal.h"
#include "reply/private_replies.h"
#include "reply/reply_kludges.h"
#include "run_interruption.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>

namespace {

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// A refusal that says the server has an article of this Message-ID already:
// 435 or 437 to the posting, or 441 carrying one of them (as some servers
// answer POST), or its text naming a duplicate.
bool RefusedAsDuplicate(const TransferOutcome& posted) {
    if (posted.ReplyCode == 435 || posted.ReplyCode == 437)
        return true;
    if (posted.ReplyCode != 441)
        return false;
    const std::string text = ascii::Lower(posted.Text);
    return text.find(" 435") != std::string::npos || text.find(" 437") != std::string::npos ||
           text.find("duplicate") != std::string::npos;
}

// Sends one reply with this Message-ID and waits for the control; true when
// the server took it, or, for a reply sent before (inDoubt), says it has it.
// A refusal's reason (the server's words) goes to refusal.
bool PostReply(NewsConnection& connection, const ReplyArticle& article,
               const NewsGroupRecord& group, const ArticleIdentity& identity,
               const std::string& messageId, bool inDoubt, RunLog& log, std::string& refusal) {
    log.AppendLine("Sending article to " + group.Name);
    TDocHeaders headers;
    const std::string body = ComposeReplyArticle(headers, article, group.Name, identity, messageId);

    TransferOutcome posted;
    try {
        posted = connection.PostArticle(headers, body);
    } catch (const EControlError& refused) {
        // The control would not even start (the connection dropped on an
        // earlier reply, say): this reply waits for the next run.
        posted.Text = refused.what();
    }
    if (posted)
        return true;
    if (inDoubt && RefusedAsDuplicate(posted)) {
        log.AppendLine("        Already on the server as " + messageId + ".");
        return true;
    }
    log.AppendLine("        Article not posted." +
                   (posted.Text.empty() ? std::string() : " " + posted.Text));
    refusal = posted.Text.empty() ? std::string("no answer from the server") : posted.Text;
    // A From without an address is what servers refuse when no Domain is set.
    if (identity.EmailAddress.empty() && identity.Domain.empty() &&
        article.Sender.find('@') == std::string::npos &&
        ascii::Lower(posted.Text).find("from") != std::string::npos)
        log.AppendLine(
            "        Set your E-mail Address in Settings (Identity) so that replies go out with "
            "an address.");
    return false;
}

// Text a reader wrote: UTF-8 when it is valid UTF-8 with characters beyond
// ASCII (some readers pass the user's UTF-8 through), otherwise the packet's
// character set.
std::string ReplyTextToUtf8(std::string_view text, mime::PacketCharset charset) {
    bool multibyte = false;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = mime::Utf8CharLength(text, i);
        if (length == 0)
            return mime::FromPacketCharset(text, charset);
        multibyte = true;
        i += length;
    }
    return multibyte ? std::string(text) : mime::FromPacketCharset(text, charset);
}

// The reply's whole fields: the reader's lines at the top of the text, then
// its HEADERS.DAT section, which wins where it has a field; the lines go
// from the text either way.
KludgedReply ReplyFieldsOf(const ReplyMessage& reply, const qwk::HeadersSection* section) {
    // HeaderText gives each field trimmed.
    const ReplyFields fields{qwk::HeaderText(reply.Header, qwk::header::From),
                             qwk::HeaderText(reply.Header, qwk::header::To),
                             qwk::HeaderText(reply.Header, qwk::header::Subject)};
    KludgedReply kludged = ReadReplyKludges(reply.Body, fields);
    if (section) {
        for (const auto& [key, field] :
             {std::pair{"Subject", &ReplyFields::Subject}, std::pair{"To", &ReplyFields::To}})
            if (std::string value = section->Value(key); !value.empty())
                kludged.Fields.*field = std::move(value);
    }
    return kludged;
}

// The reply as it goes out: its whole fields (kludged, as ReplyFieldsOf gives
// them), the thread it continues, and everything in UTF-8.
ReplyArticle PrepareReply(const ReplyMessage& reply, const KludgedReply& kludged,
                          const qwk::HeadersSection* section, std::uint16_t conference,
                          mime::PacketCharset charset, const ThreadStore* threads, RunLog& log) {
    ReplyArticle article;
    article.Sender = ReplyTextToUtf8(kludged.Fields.From, charset);
    article.Subject = ReplyTextToUtf8(kludged.Fields.Subject, charset);
    article.Body = ReplyTextToUtf8(kludged.Body, charset);

    // A reader that keeps Message-IDs names the parent itself.
    const std::string inReplyTo = section ? qwk::LastReference(section->Value("In-Reply-To")) : "";
    const std::string reference = qwk::HeaderText(reply.Header, qwk::header::ReferenceNumber);
    const std::optional<ThreadEntry> parent = threads && !reference.empty() && reference != "0"
                                                  ? threads->FindParent(conference, reference)
                                                  : std::nullopt;
    if (!inReplyTo.empty() && (!parent || parent->MessageId != inReplyTo)) {
        article.References = inReplyTo;
        return article;
    }
    if (!threads || reference.empty() || reference == "0")
        return article;
    if (!parent) {
        log.AppendLine("        The message replied to (# " + reference +
                       ") is not known here; sent without References.");
        return article;
    }
    article.References = ReplyReferences(parent->References, parent->MessageId);
    // A subject the reader cut, or sent without its "Re: ", is completed
    // from the parent's, compared as the reader saw it.
    if (!parent->Subject.empty()) {
        const std::string seen = mime::ToPacketCharset(parent->Subject, charset);
        if (ReplySubject(kludged.Fields.Subject, seen) != kludged.Fields.Subject)
            article.Subject = ascii::StartsWithIgnoringCase(parent->Subject, "Re:")
                                  ? parent->Subject
                                  : "Re: " + parent->Subject;
    }
    return article;
}

// A reply sent by a run that ended before the server's answer was recorded:
// the server has it when it knows its Message-ID.
bool ServerHasArticle(NewsConnection& connection, const std::string& messageId) {
    try {
        return static_cast<bool>(connection.StatArticle(messageId));
    } catch (const EControlError&) {
        return false;
    }
}

// Identical replies in one file are told apart by their order.
class ReplyKeys {
public:
    std::string KeyOf(const ReplyMessage& reply) {
        const std::string digest = ContentDigest(reply.Records);
        return digest + "-" + std::to_string(++seen_[digest]);
    }

private:
    std::map<std::string, int> seen_;
};

// How many replies about to be sent have their SENDING records made durable
// together: one fsync for as many replies. The first reservation is small so
// that the first reply goes out soon; each later one is four times the last,
// up to the most, and ends early once the replies read ahead hold the bytes
// given. A reservation the run does not use (it stops, or cannot connect
// again) is dropped when the packet is rewritten; should the run end before
// that, the next one asks the server for that Message-ID (one STAT) before
// posting the reply under it.
constexpr std::size_t ReservedAheadFirst = 16;
constexpr std::size_t ReservedAheadMost = 256;
constexpr std::size_t ReadAheadBytes = std::size_t{4} << 20;

// A reply read before its turn, with its key, and its fields once they were
// worked out: the look-ahead, the loop and the article all need them.
struct ReadAhead {
    ReplyRead Read = ReplyRead::End;
    ReplyMessage Reply;
    std::string Key;
    std::optional<KludgedReply> Fields;
};

const KludgedReply& FieldsOf(ReadAhead& item, const ReplyPacketReader& reader) {
    if (!item.Fields)
        item.Fields = ReplyFieldsOf(item.Reply, reader.HeadersOf(item.Reply));
    return *item.Fields;
}

// Whether the run, reaching this reply read ahead, sends it with a new
// Message-ID, as far as can be told now. A request from the reader may change
// which groups are queued: nothing after it is foreseen.
enum class Foresight { NewPosting, Other, Unforeseeable };

Foresight ForeseeReply(ReadAhead& next, const ReplyPacketReader& reader,
                       const NewsGroupTable& table, const PostingJournal& journal) {
    if (next.Read == ReplyRead::Empty)
        return Foresight::Other;
    if (next.Read != ReplyRead::Reply)
        return Foresight::Unforeseeable;
    if (journal.WasPosted(next.Key) || journal.WasSetAside(next.Key) ||
        journal.SentMessageId(next.Key) || journal.ReservedMessageId(next.Key))
        return Foresight::Other;
    const std::uint16_t conference = qwk::HeaderConference(next.Reply.Header);
    const ReplyFields& fields = FieldsOf(next, reader).Fields;
    if (qwk::ControlMessageRequest(fields.To, fields.Subject, conference))
        return Foresight::Unforeseeable;
    if (IsPrivateReplyStatus(next.Reply.Header[qwk::header::Status.offset]) ||
        !FindConferenceGroup(table, conference))
        return Foresight::Other;
    return Foresight::NewPosting;
}

void LogPacketOutcome(const ReplyPacketOutcome& outcome, const std::string& archiveName,
                      RunLog& log) {
    if (!outcome.ArchiveUpdated) {
        log.AppendLine("Could not update " + archiveName +
                       "; it stays as it was, and its replies will be sent again.");
        return;
    }
    if (outcome.KeptReplies > 0)
        log.AppendLine(Counted(outcome.KeptReplies, "reply", "replies") + " not posted, kept in " +
                       archiveName);
    if (outcome.KeptUnreadRest)
        log.AppendLine("The unread rest of the message file is kept in " + archiveName);
}

// A private reply goes into the mbox file instead of a newsgroup; when that
// fails it stays in the packet.
template <typename Keep>
void SetAside(const ReplyMessage& reply, const KludgedReply& kludged,
              const qwk::HeadersSection* section, const std::string& key,
              const NewsGroupRecord* group, const Settings& settings, const ThreadStore* threads,
              const MessageIdSource& messageIds, PostingJournal& journal, RunLog& log,
              PostingSummary& summary, Keep keep) {
    const std::uint16_t conference = qwk::HeaderConference(reply.Header);
    const ReplyArticle article =
        PrepareReply(reply, kludged, section, conference, settings.CharacterSet, threads, log);
    const std::string mbox = PrivateRepliesPath(settings.WorkDirectory);
    const PrivateReplyAddress address{
        ReplyTextToUtf8(qwk::HeaderText(reply.Header, qwk::header::To), settings.CharacterSet),
        group ? group->Name : std::string(), conference};
    const std::string which = "Conference " + std::to_string(conference) +
                              (group ? " (" + group->Name + ")" : std::string()) + ", \"" +
                              article.Subject + "\": ";
    if (const auto setAside = SetAsidePrivateReply(mbox, article, address, messageIds.Now());
        !setAside) {
        log.AppendLine(which + setAside.Error() + "; the private reply is kept.");
        keep();
        return;
    }
    log.AppendLine(which + "private reply set aside in " + mbox +
                   ": Zandrel posts to newsgroups only");
    ++summary.SetAside;
    summary.SetAsideFile = mbox;
    // Only spares the mbox file a second copy should the run end before the
    // packet is rewritten.
    if (const auto recorded = journal.RecordSetAside(key); !recorded)
        log.AppendLine(recorded.Error());
}

// Carries out one request of the reader's and says what became of it. A
// group dropped keeps its read pointer, so adding it back in the same packet
// goes on where it was.
std::string ApplyConferenceRequest(NewsGroupTable& table, const qwk::ConferenceRequest& request,
                                   std::map<std::uint16_t, std::size_t>& dropped) {
    using Kind = qwk::ConferenceRequest::Kind;
    const std::string conference = "Conference " + std::to_string(request.Conference);
    std::optional<std::size_t> queued;
    for (std::size_t i = 0; i < table.Count() && !queued; ++i)
        if (table[i].Conference == request.Conference)
            queued = i;
    if (request.What == Kind::Add) {
        if (queued)
            return conference + " (" + table[*queued].Name + ") is queued already.";
        const auto was = dropped.find(request.Conference);
        if (was == dropped.end() || was->second >= table.Count() ||
            table[was->second].Conference >= 0)
            return conference + " cannot be added from the reader: it is not in the packet. "
                                "Queue its newsgroup in the window.";
        table[was->second].Conference = request.Conference;
        table.GroupsChanged = true;
        return conference + " (" + table[was->second].Name + ") queued again, as the reader asked.";
    }
    if (!queued)
        return conference + " is not queued; the reader's request to " +
               (request.What == Kind::Drop ? "drop" : "reset") + " it is ignored.";
    NewsGroupRecord& group = table[*queued];
    table.GroupsChanged = true;
    if (request.What == Kind::Drop) {
        group.Conference = -1;
        dropped[request.Conference] = *queued;
        return conference + " (" + group.Name +
               ") dropped, as the reader asked: it is no longer fetched.";
    }
    group.LastRead = request.Pointer;
    return conference + " (" + group.Name + ") read pointer set to " +
           std::to_string(request.Pointer) + ", as the reader asked.";
}

} // namespace

PostingSummary PostReplies(NewsConnection& connection, NewsGroupTable& table,
                           const Settings& settings, const std::string& tempDirectory,
                           const std::string& journalPath, RunLog& log, ProgressView& progress,
                           TUnzipFile& unzip, TZipFile& zip, const MessageIdSource& messageIds,
                           const ThreadStore* threads) {
    PostingSummary summary;
    const auto archive = FindReplyArchive(settings);
    PostingJournal journal(journalPath);
    if (!archive) {
        // Nothing left to post: what was recorded belongs to a packet that
        // is gone.
        journal.Remove();
        return summary;
    }
    summary.ArchiveName = FileName(*archive);
    if (connection.Disconnected())
        return summary;

    ReplyPacketReader reader(settings, *archive, tempDirectory);
    if (!reader.OpenReplyPacket(unzip, progress)) {
        summary.Failure = reader.OpenFailure();
        return summary;
    }
    summary.Ran = true;
    journal.Load(FileDigest(*archive));

    const ArticleIdentity identity{settings.Domain, settings.Organization, settings.UserName,
                                   settings.EmailAddress};
    // The log window belongs to the run from the moment it is shown.
    log.Clear();
    log.SetCaption("Posting articles");
    log.Show();
    const LogHider hider(log);
    ReplyKeys keys;
    // The kept replies as the rewritten packet will hold them, and those of
    // them that went to the server without an answer: their Message-IDs
    // must outlive this packet.
    ReplyKeys keptKeys;
    PostingJournal::Records inDoubt;
    const auto keep = [&](const ReplyMessage& kept, const std::string& key) {
        ++summary.NotPosted;
        reader.KeepReply(kept);
        const std::string keptKey = keptKeys.KeyOf(kept);
        if (const auto sent = journal.SentMessageId(key))
            inDoubt[keptKey] = *sent;
    };
    // Once a reply cannot be recorded, or a stop signal arrived, the rest
    // wait for the next run.
    bool holdTheRest = false;
    const auto holdAfter = [&](const std::string& failure) {
        log.AppendLine(failure + "; the replies from here on are kept.");
        summary.Failure = failure;
        holdTheRest = true;
    };
    std::map<std::uint16_t, std::size_t> dropped;
    const auto carryOut = [&](const qwk::ConferenceRequest& request) {
        const std::string change = ApplyConferenceRequest(table, request, dropped);
        log.AppendLine(change);
        summary.ConferenceChanges.push_back(change);
    };
    for (const qwk::ConferenceRequest& request : reader.ConferenceRequests())
        carryOut(request);
    // Counts the Message-IDs made, in the order the replies go out; those
    // reserved for replies a stopped run leaves are not used.
    std::int32_t postingCounter = 0;
    // The day and its fraction are read once for a reservation: the local
    // time costs a look at the time zone, and the counter tells the IDs apart.
    const auto newMessageId = [&](double dayCount) {
        return MakeMessageId(dayCount, ++postingCounter, messageIds.Random(), identity.Domain);
    };
    std::deque<ReadAhead> ahead;
    const auto readNext = [&] {
        ReadAhead next;
        next.Read = reader.ReadReplyMessage(next.Reply);
        if (next.Read == ReplyRead::Reply)
            next.Key = keys.KeyOf(next.Reply);
        return next;
    };
    // This reply and the next ones the run will send get their Message-IDs,
    // made durable together.
    std::size_t reservedAhead = ReservedAheadFirst;
    const auto reserve = [&](const std::string& key) -> Result<std::string> {
        const double dayCount = DayCount(messageIds.Now());
        PostingJournal::Records reservations{{key, newMessageId(dayCount)}};
        std::size_t heldBytes = 0;
        for (std::size_t i = 0; reservations.size() < reservedAhead; ++i) {
            if (i == ahead.size()) {
                if (heldBytes >= ReadAheadBytes)
                    break;
                ahead.push_back(readNext());
                heldBytes += ahead.back().Reply.Body.size() + ahead.back().Reply.Records.size();
            }
            const Foresight foreseen = ForeseeReply(ahead[i], reader, table, journal);
            if (foreseen == Foresight::Unforeseeable)
                break;
            if (foreseen == Foresight::NewPosting)
                reservations[ahead[i].Key] = newMessageId(dayCount);
        }
        if (auto reserved = journal.ReserveSending(reservations); !reserved)
            return Failure(reserved.Error());
        reservedAhead = std::min(reservedAhead * 4, ReservedAheadMost);
        return reservations[key];
    };
    const int replies = static_cast<int>(reader.ReplyCount().value_or(0));
    int replyOrdinal = 0;
    for (;;) {
        ReadAhead current;
        if (ahead.empty()) {
            current = readNext();
        } else {
            current = std::move(ahead.front());
            ahead.pop_front();
        }
        const ReplyRead read = current.Read;
        const ReplyMessage& reply = current.Reply;
        if (read == ReplyRead::End)
            break;
        if (read == ReplyRead::Damaged) {
            log.AppendLine("The message file is damaged here; the replies from here on are kept "
                           "unread.");
            summary.DamagedAfter = replyOrdinal;
            break;
        }
        ++replyOrdinal;
        log.SetProgress({"Posting replies",
                         "reply " + std::to_string(replyOrdinal) +
                             (replies > 0 ? " of " + std::to_string(replies) : std::string()),
                         replyOrdinal, replies});
        if (read == ReplyRead::Empty)
            continue; // nothing to post, and nothing worth keeping
        const std::string& key = current.Key;
        if (journal.WasPosted(key)) {
            ++summary.Posted; // by a run that ended before rewriting the packet
            continue;
        }
        if (journal.WasSetAside(key)) {
            ++summary.SetAside;
            summary.SetAsideFile = PrivateRepliesPath(settings.WorkDirectory);
            continue;
        }
        if (!holdTheRest && interruption::StopRequested()) {
            log.AppendLine(interruption::StopReason() +
                           "; the rest of the replies wait for the next run.");
            summary.Stopped = true;
            holdTheRest = true;
        }
        const std::uint16_t conference = qwk::HeaderConference(reply.Header);
        const qwk::HeadersSection* section = reader.HeadersOf(reply);
        if (!holdTheRest) {
            const ReplyFields& fields = FieldsOf(current, reader).Fields;
            if (const auto request =
                    qwk::ControlMessageRequest(fields.To, fields.Subject, conference)) {
                carryOut(*request);
                continue;
            }
        }
        const NewsGroupRecord* group = FindConferenceGroup(table, conference);
        if (!holdTheRest && IsPrivateReplyStatus(reply.Header[qwk::header::Status.offset])) {
            SetAside(reply, FieldsOf(current, reader), section, key, group, settings, threads,
                     messageIds, journal, log, summary, [&] { keep(reply, key); });
            continue;
        }
        if (!holdTheRest && !group)
            log.AppendLine("Conference " + std::to_string(conference) +
                           " is not queued as any newsgroup; the reply is kept.");
        if (holdTheRest || !group) {
            keep(reply, key);
            continue;
        }

        // A connection that dropped on an earlier reply is made again; that
        // reply stays in doubt in the journal until a later run asks.
        if (connection.Disconnected()) {
            log.AppendLine("Connecting again to " + settings.NntpServer);
            if (const TransferOutcome connected = connection.Reconnect(); !connected) {
                holdAfter("Could not connect again: " + connected.Text);
                keep(reply, key);
                continue;
            }
        }
        const std::optional<std::string> sentBefore = journal.SentMessageId(key);
        if (sentBefore && ServerHasArticle(connection, *sentBefore)) {
            log.AppendLine("Already on the server as " + *sentBefore + ": not sent again.");
            ++summary.Posted;
            if (const auto recorded = journal.RecordPosted(key, *sentBefore); !recorded)
                holdAfter(recorded.Error());
            continue;
        }
        std::string messageId;
        if (sentBefore) {
            messageId = *sentBefore; // so that the server can refuse a second copy
        } else if (const auto reserved = journal.ReservedMessageId(key)) {
            messageId = *reserved;
        } else if (auto reservedNow = reserve(key)) {
            messageId = std::move(*reservedNow);
        } else {
            holdAfter(reservedNow.Error());
            keep(reply, key);
            continue;
        }
        if (const auto recorded = journal.RecordSending(key, messageId); !recorded) {
            holdAfter(recorded.Error());
            keep(reply, key);
            continue;
        }
        interruption::DurableStep("reply-sending");
        const ReplyArticle article = PrepareReply(reply, FieldsOf(current, reader), section,
                                                  conference, settings.CharacterSet, threads, log);
        std::string refusal;
        if (!PostReply(connection, article, *group, identity, messageId, sentBefore.has_value(),
                       log, refusal)) {
            ++summary.Refused;
            summary.RefusalReasons.push_back(group->Name + ": " + refusal);
            keep(reply, key);
            continue;
        }
        interruption::DurableStep("reply-posted");
        ++summary.Posted;
        // It was posted; the packet must not keep it. What follows waits.
        if (const auto recorded = journal.RecordPosted(key, messageId); !recorded)
            holdAfter(recorded.Error());
        interruption::DurableStep("reply-recorded");
    }

    // The replies in doubt are recorded under the new archive before it
    // replaces the old one, and the journal shrinks to them only after.
    summary.Packet =
        reader.CloseReplyPacket(zip, progress, [&](const std::string& newArchiveDigest) {
            const auto carried = journal.CarryOver(newArchiveDigest, inDoubt);
            if (!carried)
                summary.Failure = carried.Error();
            return carried.Ok();
        });
    LogPacketOutcome(summary.Packet, FileName(*archive), log);
    if (summary.Packet.ArchiveUpdated) {
        interruption::DurableStep("replies-rewritten");
        // On failure the carried records stay appended to the old ones,
        // where the next run finds them all the same.
        if (const auto settled = journal.Settle(summary.Packet.NewArchiveDigest, inDoubt); !settled)
            log.AppendLine(settled.Error());
    }
    return summary;
}

std::string RepliesLeftMessage(const PostingSummary& summary) {
    if (!summary.Ran)
        return summary.Failure.empty() ? std::string() : summary.Failure + "; it is kept as it is.";
    const bool damaged = summary.Packet.KeptUnreadRest;
    if (summary.NotPosted == 0 && !damaged && summary.Packet.ArchiveUpdated)
        return {};
    std::string text;
    if (summary.NotPosted > 0 || !damaged)
        text = std::to_string(summary.NotPosted) + " of " +
               std::to_string(summary.Posted + summary.NotPosted + summary.SetAside) +
               " replies read were not posted; they stay in the reply packet.";
    if (damaged)
        text += std::string(text.empty() ? "" : " ") + "The message file cannot be read after " +
                Counted(summary.DamagedAfter, "reply", "replies") +
                "; the rest of it was not posted and stays in the reply packet.";
    if (!summary.Packet.ArchiveUpdated)
        text += " " + summary.ArchiveName + " could not be updated; it stays as it was.";
    if (!summary.Failure.empty())
        text += " " + summary.Failure;
    return text;
}

std::string SetAsideMessage(const PostingSummary& summary) {
    if (summary.SetAside == 0)
        return {};
    return (summary.SetAside == 1 ? std::string("1 private reply was")
                                  : std::to_string(summary.SetAside) + " private replies were") +
           " set aside in " + summary.SetAsideFile +
           ", not posted: Zandrel posts to newsgroups only. Send " +
           (summary.SetAside == 1 ? "it" : "them") + " from a mail program.";
}
