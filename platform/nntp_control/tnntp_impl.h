// The news client control's inner state, shared by its two sources:
// tnntp.cpp (operations, replies, the stream's events) and
// tnntp_negotiation.cpp (capabilities, login, compression, the read-ahead
// window the link's measure sizes). Nothing else includes it.
#pragma once

#include "tnntp.h"

#include "byte_stream.h"
#include "deflate_stream.h"
#include "document_reception.h"
#include "link_gauge.h"
#include "nntp_wire.h"
#include "operations.h"
#include "read_ahead.h"
#include "silence_watchdog.h"
#include "tcp_stream.h"

#include <QHostInfo>
#include <QTimer>

#include <memory>
#include <string>
#include <string_view>

using namespace nntp::conversation;

// The protocol as one state machine: `awaiting` says what the next event
// from the network means, TakeLine decides on each reply line, and Finish is
// the one place where an operation ends (and OnBusy(false) is raised).
struct TNNTP::Impl {
    Impl(TNNTP* owner, std::unique_ptr<ByteStream> given)
        : q(owner), ownStream(!given),
          stream(given ? std::move(given) : std::make_unique<TcpStream>(owner)), watchdog(owner) {
        reception.OnEvent = [this](TDocument& document) {
            if (q->OnDocOutput)
                q->OnDocOutput(q, document);
        };
    }

    TNNTP* q;
    // The control made the stream, and makes the kind each Connect needs.
    bool ownStream;
    bool streamIsTls = false;
    std::unique_ptr<ByteStream> stream;
    TNNTPSecurity security = TNNTPSecurity::None;
    std::string acceptedFingerprint;
    // STARTTLS is still to come: the first MODE READER went in clear text.
    bool startTlsDue = false;
    nntp::SilenceWatchdog watchdog;

    std::string remoteHost;
    std::int32_t remotePort = 0;
    std::int16_t state = nntpDisconnected;
    const Operation* operation = &ops::Idle;
    Awaiting awaiting = Awaiting::Nothing;
    int lookupId = -1;

    // The operation's command line with its CR LF, kept to be sent again
    // after the server accepted credentials.
    std::string command;
    bool authenticated = false;
    std::string password;
    // Log in while connecting when the server offers it.
    bool loginUpFront = false;
    // The connection has given credentials the server accepted.
    bool loggedIn = false;
    // The login under way is the one while connecting, not a challenge's.
    bool loggingInUpFront = false;
    bool offersLogin = false; // CAPABILITIES listed AUTHINFO USER
    // COMPRESS DEFLATE: wanted by the owner, offered in CAPABILITIES, and
    // given up for this control's later connections once a server sent
    // data that did not inflate.
    TNNTPCompression compression = TNNTPCompression::Off;
    // Auto found the link narrow: this connection compresses once the
    // commands in flight have drained, before the article `compressBefore`;
    // later connections compress from the start.
    bool linkNarrow = false;
    bool compressionDue = false;
    std::int32_t compressBefore = 0;
    bool offersCompression = false;
    bool compressionBroken = false;
    bool compressionStarting = false;   // the 206 is in: what follows is compressed
    DeflateStream* deflating = nullptr; // the stream, while compressed
    std::size_t capabilityLines = 0;

    // Received bytes; those before `taken` have been taken as lines.
    std::string input;
    std::size_t taken = 0;
    bool reading = false;

    nntp::ReadAhead ahead;
    nntp::LinkGauge gauge;
    nntp::DocumentReception reception;

    TDocument docInput;
    bool sending = false; // DocInput between begin and end
    std::string postWire;
    std::size_t postWritten = 0;

    // --- Events, each raised in one place.
    void SetState(std::int16_t newState) {
        if (state == newState)
            return;
        state = newState;
        if (q->OnStateChanged)
            q->OnStateChanged(q, newState);
    }
    void RaiseBusy(bool busy) {
        if (q->OnBusy)
            q->OnBusy(q, busy);
    }
    void RaiseDocInput(std::int16_t docState) {
        docInput.State = docState;
        if (q->OnDocInput)
            q->OnDocInput(q, docInput);
    }
    void RaiseError(std::int16_t number, std::string description) {
        bool cancelDisplay = false;
        if (q->OnError)
            q->OnError(q, number, description, 0, "NNTP", std::string(), 0, cancelDisplay);
    }

    // --- Starting and ending operations.
    bool Idle() const { return operation == &ops::Idle; }
    void RequireIdleConnection() const {
        if (state != nntpConnected || !stream->Connected())
            throw EControlError("Not connected");
        if (!Idle())
            throw EControlError("The control is busy");
    }
    void Begin(const Operation& op) {
        if (&op != &ops::GetArticle && ahead.Planned())
            DropPlan();
        operation = &op;
        authenticated = false;
        watchdog.Begin();
        RaiseBusy(true);
    }
    // Sends the operation's command, with these arguments, and awaits its
    // reply.
    void SendCommand(std::string_view arguments = {}) {
        command.assign(operation->command);
        if (!arguments.empty()) {
            command += ' ';
            command += arguments;
        }
        command += "\r\n";
        SendCommandAgain();
    }
    void SendCommandAgain() {
        NoteCommandSent();
        stream->Send(command.data(), command.size());
        Await(operation->reply);
    }
    void Write(const std::string& line) {
        const std::string bytes = line + "\r\n";
        NoteCommandSent();
        stream->Send(bytes.data(), bytes.size());
    }
    // A command with no reply due before it times a round trip.
    void NoteCommandSent() {
        if (!ahead.RepliesDue())
            gauge.CommandSent(nntp::LinkGauge::Clock::now());
    }
    void MeasureLink(std::size_t bytes, bool full);
    void Await(Awaiting what) {
        awaiting = what;
        watchdog.NoteActivity();
    }
    void Succeed() { Finish(false, 0, {}, false); }
    void Fail(std::int16_t number, const std::string& description, bool dropConnection) {
        Finish(true, number, description, dropConnection);
    }
    // Ends the operation that was just begun from the event loop, as if the
    // server had refused it, so the caller's wait sees the usual events.
    void FailSoon(std::int16_t number, const std::string& description) {
        awaiting = Awaiting::Nothing;
        watchdog.Disarm();
        const Operation* failing = operation;
        QTimer::singleShot(0, q, [this, failing, number, description] {
            if (operation == failing)
                Fail(number, description, false);
        });
    }
    void ProtocolFailure(const std::string& description) {
        // Once a reply makes no sense the two sides are out of step; only a
        // fresh connection can recover.
        Fail(nntpErrorProtocol, description, true);
    }
    void Finish(bool failed, std::int16_t number, const std::string& description,
                bool dropConnection);
    void CloseSocket() {
        reception.ClearPending();
        input.clear();
        taken = 0;
        ahead.Reset();
        stream->Close();
        SetState(nntpDisconnected);
    }

    // --- Read-ahead.
    // The replies still due for the plan are nobody's now.
    void DropPlan() {
        ahead.Drop();
        ResumeReading();
    }
    void ResumeReading() {
        // The server waited on us, not we on it.
        if (ahead.Release())
            watchdog.Forgive();
        stream->PauseReading(false);
        // What waits in `input` is taken from the event loop, as if it had
        // just arrived.
        QTimer::singleShot(0, q, [this] {
            if (reading || taken >= input.size())
                return;
            reading = true;
            TakeLines();
            reception.Deliver();
            reading = false;
            if (!ahead.HeldBack() && stream->Open())
                stream->PauseReading(false);
        });
    }
    bool TakePlannedArticle(std::int32_t number);
    void SendPlanned(std::int32_t number);
    void SkipStaleLine(std::string_view line);

    // --- Network events.
    void LookedUp(const QHostInfo& info);
    void Connected();
    void Encrypted();
    void CertificateRefused(const std::string& why);
    bool StartEncryption();
    void BindStream();
    void ReadyRead();
    void BytesWritten(std::size_t bytes);
    void ConnectionEnded(const std::string& why);
    void TimedOut();
    void Crawling(std::size_t received);

    // --- Reply lines.
    void TakeLines();
    void TakeLine(std::string_view line);
    bool ReportGroup(std::string_view line);
    void TakeDocumentLine(std::string_view line);
    void FailTooLarge(bool dropConnection);
    void ConnectionReady();
    // At connect: On, or Auto once a connection found the link narrow.
    bool CompressionWanted() const {
        return !compressionBroken && (compression == TNNTPCompression::On ||
                                      (compression == TNNTPCompression::Auto && linkNarrow));
    }
    // The capabilities are asked for when compression may come later: not
    // for Auto on a server the mode switch showed nearby.
    bool CompressionPossible() const {
        return CompressionWanted() ||
               (!compressionBroken && compression == TNNTPCompression::Auto && !gauge.Nearby());
    }
    void StartCompressionOrReady();
    void BeginCompression(std::string arrivedAhead);
    void EndCompression();
    void TakeCapabilityLine(std::string_view line);
    void AskCredentials(std::string& user, std::string& pass);
    void SendCredentials(const std::string& user, const std::string& pass);
    void LoggedIn();
    void StartAuthentication();
    void SendArticle();
};
