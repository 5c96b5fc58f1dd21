#include "tnntp_impl.h"

#include "counted.h"
#include "tls_stream.h"

#include <QHostAddress>

#include <algorithm>
#include <cstring>

namespace {

// A server that waits for a TLS handshake says nothing to a client that
// waits for its greeting: the likeliest reason for the silence.
const char* const NoGreeting = "The server did not greet; if it expects TLS, set Security to TLS";

// Durations as people say them: "60 seconds", never a fraction.
std::string WholeSeconds(int milliseconds) {
    return Counted(std::max(1, (milliseconds + 999) / 1000), "second", "seconds");
}

} // namespace

void TNNTP::Impl::Finish(bool failed, std::int16_t number, const std::string& description,
                         bool dropConnection) {
    const Operation* ended = operation;
    if (lookupId >= 0) {
        QHostInfo::abortHostLookup(lookupId);
        lookupId = -1;
    }
    operation = &ops::Idle;
    awaiting = Awaiting::Nothing;
    watchdog.End();
    command.clear();
    password.clear();
    loggingInUpFront = false;
    if (failed) {
        if (reception.Receiving() || ended->ReceivesDocument())
            reception.Fail();
        if (sending) {
            sending = false;
            RaiseDocInput(docError);
        }
        RaiseError(number, description);
    }
    reception.Stop();
    sending = false;
    if (dropConnection || (failed && ended == &ops::Connect))
        CloseSocket();
    if (ended != &ops::Idle)
        RaiseBusy(false);
}

void TNNTP::Impl::LookedUp(const QHostInfo& info) {
    lookupId = -1;
    if (operation != &ops::Connect || awaiting != Awaiting::HostLookup)
        return;
    QHostAddress address;
    for (const QHostAddress& candidate : info.addresses()) {
        if (address.isNull() || (candidate.protocol() == QAbstractSocket::IPv4Protocol &&
                                 address.protocol() != QAbstractSocket::IPv4Protocol))
            address = candidate;
    }
    if (info.error() != QHostInfo::NoError || address.isNull()) {
        Fail(nntpErrorHostNotFound, "Host not found: " + remoteHost, true);
        return;
    }
    SetState(nntpHostResolved);
    SetState(nntpConnecting);
    Await(Awaiting::StreamConnect);
    stream->ConnectTo(address, static_cast<std::uint16_t>(remotePort));
}

void TNNTP::Impl::Connected() {
    if (operation != &ops::Connect || awaiting != Awaiting::StreamConnect)
        return;
    if (security == TNNTPSecurity::Tls) {
        StartEncryption();
        return;
    }
    Await(Awaiting::Greeting);
}

bool TNNTP::Impl::StartEncryption() {
    if (!stream->StartEncryption(remoteHost, acceptedFingerprint)) {
        Fail(nntpErrorTlsUnavailable,
             "TLS is not available (the TLS library could not be loaded); nothing was sent", true);
        return false;
    }
    Await(Awaiting::TlsHandshake);
    return true;
}

void TNNTP::Impl::Encrypted() {
    if (operation != &ops::Connect || awaiting != Awaiting::TlsHandshake)
        return;
    if (security == TNNTPSecurity::Tls) {
        Await(Awaiting::Greeting);
        return;
    }
    // RFC 4642: the session starts afresh, so the mode is asked for again;
    // only now may credentials follow.
    startTlsDue = false;
    SendCommand();
}

void TNNTP::Impl::CertificateRefused(const std::string& why) {
    if (operation != &ops::Connect || awaiting != Awaiting::TlsHandshake)
        return;
    const std::string fingerprint = stream->PeerCertificateFingerprint();
    Fail(nntpErrorCertificate,
         "The server's certificate is not trusted: " + why + ". Its SHA-256 fingerprint is " +
             (fingerprint.empty() ? std::string("unknown") : fingerprint),
         true);
}

void TNNTP::Impl::BindStream() {
    stream->OnConnected = [this] { Connected(); };
    stream->OnReadable = [this] { ReadyRead(); };
    stream->OnWritten = [this](std::size_t bytes) { BytesWritten(bytes); };
    stream->OnFailed = [this](const std::string& why) { ConnectionEnded(why); };
    stream->OnEncrypted = [this] { Encrypted(); };
    stream->OnCertificateRefused = [this](const std::string& why) { CertificateRefused(why); };
}

void TNNTP::Impl::ReadyRead() {
    // A handler may pump events while we deliver; the outer call takes
    // whatever arrives meanwhile, and the stream stays quiet until then.
    if (reading) {
        stream->PauseReading(true);
        return;
    }
    reading = true;
    std::string why;
    ByteStream::ReceiveResult result;
    bool acknowledged = false;
    for (;;) {
        const std::size_t before = input.size();
        result = stream->Receive(input, why);
        if (result != ByteStream::ReceiveResult::Data)
            break;
        watchdog.Received(input.size() - before);
        const bool chunkFull = input.size() - before == ByteStream::ReceiveChunk;
        // Replies piling up unread say this side, not the link, is slow.
        MeasureLink(input.size() - before,
                    chunkFull || input.size() - taken >= ByteStream::ReceiveChunk);
        if (awaiting != Awaiting::Nothing || ahead.RepliesDue())
            watchdog.NoteActivity();
        TakeLines();
        if (!stream->Connected())
            break;
        if (ahead.HoldBack(Idle(), input.size() - taken))
            break;
        if (chunkFull)
            continue;
        // While a reply is still coming, acknowledge what came at once: the
        // server's Nagle holds the rest back until that ACK. A finished
        // reply needs none of its own, as the next command carries it; so
        // does the 340 the article just went out on.
        if (awaiting == Awaiting::Nothing || acknowledged ||
            (awaiting == Awaiting::PostedReply && input.size() == taken))
            break;
        stream->AcknowledgeAtOnce();
        acknowledged = true;
        // The ACK releases the rest, which on a fast link is often here by
        // the time the call returns: one more look saves a pass of the
        // event loop per reply.
    }
    reception.Deliver();
    reading = false;
    if (ahead.HeldBack())
        stream->PauseReading(true);
    else if (result == ByteStream::ReceiveResult::Closed ||
             result == ByteStream::ReceiveResult::Failed)
        ConnectionEnded(why);
    else
        stream->PauseReading(false);
}

void TNNTP::Impl::TakeLines() {
    std::size_t start = taken;
    bool holding = false;
    while (start < input.size()) {
        // Replies to planned commands wait for the caller to ask.
        if (ahead.Holding(Idle())) {
            holding = true;
            break;
        }
        const char* begin = input.data() + start;
        const void* newline = std::memchr(begin, '\n', input.size() - start);
        if (!newline)
            break;
        std::size_t length = static_cast<const char*>(newline) - begin;
        const std::size_t next = start + length + 1;
        if (length > 0 && begin[length - 1] == '\r')
            --length;
        TakeLine(std::string_view(begin, length));
        start = next;
        if (!stream->Open())
            return; // CloseSocket cleared the input
        if (compressionStarting) {
            compressionStarting = false;
            std::string behind = input.substr(start);
            input.clear();
            taken = 0;
            BeginCompression(std::move(behind));
            return;
        }
    }
    // Taken lines are dropped from the front only now and then, so that
    // replies held ahead are not moved for every article taken from them.
    taken = start;
    if (taken == input.size()) {
        input.clear();
        taken = 0;
    } else if (taken >= input.size() / 2) {
        input.erase(0, taken);
        taken = 0;
    }
    if (holding)
        return; // complete replies, bounded by the read-ahead limit

    // A line that never ends must not grow memory without bound. While a
    // document arrives the line is one of its text, else a status line.
    const std::size_t limit =
        reception.Receiving() || ahead.InStaleText() ? nntp::MaxTextLine : nntp::MaxStatusLine;
    if (input.size() - taken > limit) {
        if (awaiting == Awaiting::Nothing && !ahead.RepliesDue()) {
            input.clear(); // nobody asked; just forget it
            taken = 0;
        } else if (Idle()) {
            CloseSocket(); // a stale reply out of bounds: the line is lost
        } else if (reception.Receiving()) {
            // The document, not the server, is at fault: the caller may
            // pass over it once connected again.
            Fail(nntpErrorTooLarge,
                 std::string(operation->text == Text::Article ? "The article" : "The list") +
                     " has a line longer than " + nntp::SizeText(limit),
                 true);
        } else {
            ProtocolFailure("The server sent a line longer than " + std::to_string(limit) +
                            " bytes");
        }
    }
}

void TNNTP::Impl::TakeLine(std::string_view line) {
    // Replies to dropped commands come before any other.
    if (ahead.Skipping()) {
        SkipStaleLine(line);
        return;
    }
    switch (awaiting) {
    case Awaiting::Nothing:
    case Awaiting::HostLookup:
    case Awaiting::StreamConnect:
    case Awaiting::QuitReply:
        return; // unasked lines, and the farewell, change nothing
    case Awaiting::Document:
        TakeDocumentLine(line);
        return;
    case Awaiting::CapabilitiesList:
        TakeCapabilityLine(line);
        return;
    case Awaiting::TlsHandshake:
        // Text behind the 382 would be read as if it came encrypted.
        ProtocolFailure("The server sent clear text after agreeing to STARTTLS");
        return;
    default:
        break;
    }

    const std::optional<int> code = nntp::StatusCode(line);
    if (!code) {
        ProtocolFailure("Not an NNTP reply: " + std::string(line.substr(0, 200)));
        return;
    }
    const std::string text(line);
    switch (awaiting) {
    case Awaiting::Greeting:
        if (*code == 200 || *code == 201)
            SendCommand();
        else
            Fail(static_cast<std::int16_t>(*code), text, true);
        return;
    case Awaiting::ModeReaderReply:
        if (startTlsDue) {
            // Credentials (480) wait for the encrypted session.
            if (*code == 200 || *code == 201 || *code == 480 || *code == 500 || *code == 501) {
                Write("STARTTLS");
                Await(Awaiting::StartTlsReply);
            } else {
                Fail(static_cast<std::int16_t>(*code), text, true);
            }
            return;
        }
        if (*code == 480) {
            StartAuthentication();
        } else if (*code == 200 || *code == 201 || *code == 500 || *code == 501) {
            // 500/501: a server that serves readers only and never heard of
            // the mode switch.
            if ((loginUpFront && !loggedIn) || CompressionPossible()) {
                // The mode switch may change what is offered (RFC 3977
                // section 5.2), so the list is asked for after it.
                Write("CAPABILITIES");
                Await(Awaiting::CapabilitiesReply);
            } else {
                ConnectionReady();
            }
        } else {
            Fail(static_cast<std::int16_t>(*code), text, true);
        }
        return;
    case Awaiting::CapabilitiesReply:
        // A server without the command offers no login either.
        if (*code == 101) {
            offersLogin = false;
            offersCompression = false;
            capabilityLines = 0;
            Await(Awaiting::CapabilitiesList);
        } else {
            ConnectionReady();
        }
        return;
    case Awaiting::StartTlsReply:
        // Never a fall back to clear text.
        if (*code == 382)
            StartEncryption();
        else
            Fail(nntpErrorTlsUnavailable,
                 "The server does not offer STARTTLS (" + text + "); nothing else was sent", true);
        return;
    case Awaiting::AuthUserReply:
        if (*code == 381) {
            Write("AUTHINFO PASS " + password);
            Await(Awaiting::AuthPassReply);
        } else if (*code == 281) {
            LoggedIn();
        } else {
            Fail(static_cast<std::int16_t>(*code), text, false);
        }
        return;
    case Awaiting::CompressReply:
        // Refused (403, or a server that does not know it): plain it is.
        if (*code == 206) {
            compressionStarting = true;
        } else if (operation == &ops::Connect) {
            ConnectionReady();
        } else {
            offersCompression = false;
            compressionDue = false;
            SendPlanned(compressBefore);
        }
        return;
    case Awaiting::AuthPassReply:
        if (*code == 281) {
            password.clear();
            LoggedIn();
        } else {
            Fail(static_cast<std::int16_t>(*code), text, false);
        }
        return;
    case Awaiting::CommandReply:
        if (*code == 480) {
            // The commands sent ahead are challenged too; they go again
            // once the credentials are in.
            ahead.Challenged();
            StartAuthentication();
            return;
        }
        if (*code != operation->success) {
            Fail(static_cast<std::int16_t>(*code), text, false);
            return;
        }
        switch (operation->text) {
        case Text::None:
            if (operation == &ops::SelectGroup && !ReportGroup(line))
                return;
            Succeed();
            return;
        case Text::ListLines:
        case Text::Article:
            reception.Begin(operation->text == Text::Article);
            Await(Awaiting::Document);
            return;
        case Text::Posting:
            SendArticle();
            return;
        }
        return;
    case Awaiting::PostedReply:
        if (*code == 240) {
            if (docInput.BytesTransferred < docInput.BytesTotal) {
                docInput.BytesTransferred = docInput.BytesTotal;
                RaiseDocInput(docData);
            }
            sending = false;
            RaiseDocInput(docEnd);
            Succeed();
        } else if (*code == 480) {
            sending = false;
            StartAuthentication(); // and post again
        } else {
            Fail(static_cast<std::int16_t>(*code), text, false);
        }
        return;
    default:
        return;
    }
}

// A line of a reply nobody wants any more: only its end matters. A
// stale article that goes on without end costs the connection, as a current
// one would.
void TNNTP::Impl::SkipStaleLine(std::string_view line) {
    const nntp::ReadAhead::Skipped skipped = ahead.Skip(line, reception.Limit(true));
    if (skipped == nntp::ReadAhead::Skipped::Line)
        return;
    if (Idle())
        CloseSocket(); // nobody to tell: the replies due are lost with the connection
    else if (skipped == nntp::ReadAhead::Skipped::Endless)
        FailTooLarge(true);
    else
        ProtocolFailure("Not an NNTP reply: " + std::string(line.substr(0, 200)));
}

// GROUP's reply carries the group's range.
bool TNNTP::Impl::ReportGroup(std::string_view line) {
    const auto selection = nntp::ParseGroupReply(line);
    if (!selection) {
        ProtocolFailure("Malformed reply to GROUP: " + std::string(line));
        return false;
    }
    awaiting = Awaiting::Nothing;
    if (q->OnSelectGroup)
        q->OnSelectGroup(q, selection->name, selection->first, selection->last, selection->count);
    return true;
}

void TNNTP::Impl::TakeDocumentLine(std::string_view line) {
    using Line = nntp::DocumentReception::Line;
    const Line taken = reception.Take(line);
    if (taken == Line::End) {
        if (operation == &ops::GetArticle)
            gauge.ArticleEnded();
        Succeed();
    } else if (taken != Line::More)
        FailTooLarge(taken == Line::Endless);
}

// dropConnection: the document went on past twice the limit without ending.
void TNNTP::Impl::FailTooLarge(bool dropConnection) {
    const std::size_t limit = reception.Limit(operation->text == Text::Article);
    const std::string what = operation->text == Text::Article ? "The article" : "The list";
    Fail(nntpErrorTooLarge,
         dropConnection ? what + " did not end within " + nntp::SizeText(2 * limit)
                        : what + " is larger than " + nntp::SizeText(limit),
         dropConnection);
}

void TNNTP::Impl::SendArticle() {
    sending = true;
    docInput.BytesTotal = static_cast<double>(postWire.size());
    docInput.BytesTransferred = 0;
    postWritten = 0;
    RaiseDocInput(docBegin);
    RaiseDocInput(docHeaders);
    if (operation != &ops::SendDocument)
        return; // a handler closed the connection
    Await(Awaiting::PostedReply);
    stream->SendQueued(postWire.data(), postWire.size());
}

void TNNTP::Impl::BytesWritten(std::size_t bytes) {
    if (!sending || awaiting != Awaiting::PostedReply)
        return;
    const std::size_t total = postWire.size();
    if (postWritten >= total)
        return;
    postWritten = std::min(total, postWritten + bytes);
    docInput.BytesTransferred = static_cast<double>(postWritten);
    RaiseDocInput(docData);
    watchdog.NoteActivity();
}

void TNNTP::Impl::ConnectionEnded(const std::string& given) {
    std::string why = given;
    if (deflating && deflating->Corrupt() && !compressionBroken) {
        compressionBroken = true;
        why += "; the next connection goes without compression";
    }
    ahead.ConnectionEnded(Idle(), why);
    if (operation == &ops::SignOff) {
        CloseSocket();
        Succeed();
    } else if (!Idle() && awaiting == Awaiting::Greeting && security != TNNTPSecurity::Tls) {
        Fail(nntpErrorConnectionLost,
             "The server closed the connection without a greeting; if it expects TLS, set "
             "Security to TLS",
             true);
    } else if (!Idle() && awaiting == Awaiting::TlsHandshake) {
        Fail(nntpErrorConnectFailed, "The TLS handshake failed: " + why, true);
    } else if (!Idle()) {
        Fail(operation == &ops::Connect && awaiting == Awaiting::StreamConnect
                 ? nntpErrorConnectFailed
                 : nntpErrorConnectionLost,
             why, true);
    } else {
        CloseSocket();
    }
}

void TNNTP::Impl::TimedOut() {
    if (awaiting == Awaiting::Greeting && security != TNNTPSecurity::Tls) {
        Fail(nntpErrorTimedOut, NoGreeting, true);
        return;
    }
    Fail(nntpErrorTimedOut,
         std::string(awaiting == Awaiting::TlsHandshake
                         ? "The TLS handshake did not complete within "
                         : "The server did not answer within ") +
             WholeSeconds(watchdog.ReplyTimeoutMs()),
         true);
}

void TNNTP::Impl::Crawling(std::size_t received) {
    if (Idle() || awaiting == Awaiting::HostLookup || awaiting == Awaiting::StreamConnect)
        return;
    Fail(nntpErrorTimedOut,
         "The server is sending too slowly: " + std::to_string(received) + " bytes in " +
             WholeSeconds(watchdog.ProgressWindowMs()),
         true);
}

TNNTP::TNNTP(QObject* parent) : TNNTP(nullptr, parent) {}

TNNTP::TNNTP(std::unique_ptr<ByteStream> stream, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(this, std::move(stream))) {
    d->watchdog.Watching = [this] { return !d->Idle() && d->awaiting != Awaiting::Nothing; };
    d->watchdog.OnSilent = [this] { d->TimedOut(); };
    d->watchdog.OnCrawling = [this](std::size_t received) { d->Crawling(received); };
    d->BindStream();
}

TNNTP::~TNNTP() {
    // No events from a control that is going away.
    OnStateChanged = nullptr;
    OnBusy = nullptr;
    OnDocOutput = nullptr;
    OnDocInput = nullptr;
    OnError = nullptr;
    OnSelectGroup = nullptr;
    OnAuthenticateRequest = nullptr;
    if (d->lookupId >= 0)
        QHostInfo::abortHostLookup(d->lookupId);
    d->stream->OnConnected = nullptr;
    d->stream->OnReadable = nullptr;
    d->stream->OnWritten = nullptr;
    d->stream->OnFailed = nullptr;
    d->stream->OnEncrypted = nullptr;
    d->stream->OnCertificateRefused = nullptr;
    d->stream->Close();
}

std::string TNNTP::RemoteHost() const {
    return d->remoteHost;
}

std::int16_t TNNTP::State() const {
    return d->state;
}

bool TNNTP::Busy() const {
    return !d->Idle();
}

TDocument& TNNTP::DocInput() {
    return d->docInput;
}

TDocument& TNNTP::DocOutput() {
    return d->reception.Document();
}

void TNNTP::SetSecurity(TNNTPSecurity security, const std::string& acceptedFingerprint) {
    d->security = security;
    d->acceptedFingerprint = acceptedFingerprint;
}

std::string TNNTP::PeerCertificateFingerprint() const {
    return d->stream->PeerCertificateFingerprint();
}

void TNNTP::SetReplyTimeout(int milliseconds) {
    d->watchdog.SetReplyTimeout(milliseconds);
}

void TNNTP::SetDocumentLimits(std::size_t articleBytes, std::size_t listBytes) {
    d->reception.SetLimits(articleBytes, listBytes);
}

void TNNTP::SetProgressFloor(int windowMs, std::size_t minimumBytes) {
    d->watchdog.SetProgressFloor(windowMs, minimumBytes);
}

void TNNTP::Connect(const std::string& host, std::int32_t port) {
    if (d->state != nntpDisconnected || !d->Idle())
        throw EControlError("Already connected");
    d->EndCompression();
    const bool tls = d->security != TNNTPSecurity::None;
    if (d->ownStream && tls != d->streamIsTls) {
        d->stream->Close();
        if (tls)
            d->stream = std::make_unique<TlsStream>(this);
        else
            d->stream = std::make_unique<TcpStream>(this);
        d->streamIsTls = tls;
        d->BindStream();
    }
    d->startTlsDue = d->security == TNNTPSecurity::StartTls;
    d->remoteHost = host;
    d->remotePort = port;
    d->input.clear();
    d->taken = 0;
    d->loggedIn = false;
    d->gauge.Reset();
    d->compressionDue = false;
    d->ahead.ForgetLoss();
    d->Begin(ops::Connect);
    d->SetState(nntpResolvingHost);
    if (port <= 0 || port > 65535) {
        d->FailSoon(nntpErrorConnectFailed, "Invalid port " + std::to_string(port));
        return;
    }
    d->Await(Awaiting::HostLookup);
    // An address needs no lookup; given one, Qt would look up its name, on
    // a thread of its own, which a slow or missing DNS server can hold up.
    if (QHostAddress literal; literal.setAddress(QString::fromStdString(host))) {
        QHostInfo info;
        info.setAddresses({literal});
        d->LookedUp(info);
        return;
    }
    d->lookupId = QHostInfo::lookupHost(QString::fromStdString(host), this,
                                        [this](const QHostInfo& info) { d->LookedUp(info); });
}

void TNNTP::SignOff() {
    d->RequireIdleConnection();
    d->Begin(ops::SignOff);
    d->SetState(nntpDisconnecting);
    d->SendCommand();
}

void TNNTP::CloseConnection() {
    if (d->state == nntpDisconnected && !d->stream->Open())
        return;
    d->SetState(nntpDisconnecting);
    if (d->operation == &ops::SignOff) {
        // QUIT went to the kernel when it was sent, and closing lets it leave.
        d->CloseSocket();
        d->Succeed();
    } else if (!d->Idle()) {
        d->Fail(nntpErrorConnectionLost, "The connection was closed", true);
    } else {
        d->CloseSocket();
    }
}

void TNNTP::Abort() {
    if (d->operation == &ops::SignOff) {
        CloseConnection();
    } else if (!d->Idle()) {
        d->Fail(nntpErrorStopped, "Stopped", true);
    } else if (d->state != nntpDisconnected || d->stream->Open()) {
        // Replies to commands sent ahead are not waited for.
        d->CloseSocket();
    }
}

void TNNTP::SetCompression(TNNTPCompression compression) {
    d->compression = compression;
}

bool TNNTP::Compressed() const {
    return d->deflating != nullptr;
}

void TNNTP::SetLoginUpFront(bool upFront) {
    d->loginUpFront = upFront;
}

void TNNTP::ListGroups() {
    d->RequireIdleConnection();
    d->Begin(ops::ListGroups);
    d->SendCommand();
}

void TNNTP::ListNewGroups(double date) {
    d->RequireIdleConnection();
    d->Begin(ops::ListNewGroups);
    d->SendCommand(nntp::NewGroupsArguments(date));
}

void TNNTP::SelectGroup(const std::string& groupName) {
    d->RequireIdleConnection();
    d->Begin(ops::SelectGroup);
    // A name that would break the command line is refused here, the way a
    // server refuses a group it lacks.
    if (!nntp::SafeArgument(groupName) || groupName.find(' ') != std::string::npos) {
        d->FailSoon(501, "Invalid newsgroup name");
        return;
    }
    d->SendCommand(groupName);
}

void TNNTP::GetArticle(std::int32_t articleNumber) {
    if (d->state == nntpDisconnected && d->Idle() && d->ahead.Lost()) {
        // The connection went while this article was on its way.
        d->Begin(ops::GetArticle);
        d->FailSoon(nntpErrorConnectionLost, d->ahead.TakeLoss());
        return;
    }
    d->RequireIdleConnection();
    d->Begin(ops::GetArticle);
    if (d->TakePlannedArticle(articleNumber))
        return;
    if (d->ahead.Planned())
        d->DropPlan();
    d->SendCommand(std::to_string(articleNumber));
}

void TNNTP::PlanArticles(std::int64_t first, std::int64_t last) {
    if (d->ahead.Planned())
        d->DropPlan();
    d->ahead.Plan(first, last);
}

void TNNTP::PlanArticles(std::vector<std::int32_t> numbers) {
    if (d->ahead.Planned())
        d->DropPlan();
    d->ahead.Plan(std::move(numbers));
}

void TNNTP::SetReadAhead(std::size_t commands, std::size_t bytes) {
    d->ahead.SetLimits(commands, bytes);
}

void TNNTP::StatArticle(const std::string& messageId) {
    d->RequireIdleConnection();
    d->Begin(ops::StatArticle);
    if (!nntp::SafeArgument(messageId) || messageId.find(' ') != std::string::npos) {
        d->FailSoon(501, "Invalid message-id");
        return;
    }
    d->SendCommand(messageId);
}

void TNNTP::ListArticleNumbers(const std::string& groupName, std::int64_t first,
                               std::int64_t last) {
    d->RequireIdleConnection();
    d->Begin(ops::ListArticleNumbers);
    if (!nntp::SafeArgument(groupName) || groupName.find(' ') != std::string::npos) {
        d->FailSoon(501, "Invalid newsgroup name");
        return;
    }
    d->SendCommand(groupName + " " + std::to_string(first) + "-" + std::to_string(last));
}

void TNNTP::GetOverview(std::int64_t first, std::int64_t last, bool oldCommand) {
    d->RequireIdleConnection();
    d->Begin(oldCommand ? ops::OldOverview : ops::Overview);
    d->SendCommand(std::to_string(first) + "-" + std::to_string(last));
}

void TNNTP::SendDocument(const std::optional<std::string>& /*documentUrl*/,
                         const std::string& /*headers*/, const std::string& inputData,
                         const std::string& /*inputFile*/, const std::string& /*outputFile*/) {
    d->RequireIdleConnection();
    d->Begin(ops::SendDocument);
    d->SendCommand();
    // Made while POST travels: the article goes only after the 340, which
    // the event loop delivers once this returns.
    d->postWire = nntp::PostingWireForm(d->docInput.Headers(), inputData);
}
