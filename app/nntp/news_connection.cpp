/*
 * Turns a callback-driven NNTP control (NNTP1) into blocking calls. Each public operation goes
 * through RunAndWait, which waits out the previous command, starts the new one, then pumps the Qt
 * event loop until the control's busy callback sets ControlIdle. While a command runs, the
 * control's callbacks write to shared members: NNTP1Error and NNTP1SelectGroup fill outcome_, and
 * NNTP1DocOutput gathers received data in ReceiveBuffer. The other callbacks only report status to
 * the view. After the wait, the caller takes what it needs from ReceiveBuffer and clears it, and a
 * stop request aborts the control mid-wait.
 */
#include "news_connection.h"

#include "nntp_control/nntp_wire.h"
#include "run_interruption.h"
#include "text_lines.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace {

// Blocks until at least one event arrives; the stop-check timer sends one every StopCheckMs, so
// WaitUntil's loop sees a stop request within that time even when the server is silent.
void PumpEvents() {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Well within the second in which a stop must take effect.
constexpr int StopCheckMs = 100;

// The value shown for a byte count: truncated toward zero, as an integer.
long long WholeBytes(double bytes) {
    // A NaN or infinite value shows as 0, and the clamp keeps the cast inside long long's range,
    // so 1e20 shows as 9000000000000000000.
    if (!std::isfinite(bytes))
        return 0;
    return static_cast<long long>(std::clamp(bytes, -9.0e18, 9.0e18));
}

} // namespace

NewsConnection::NewsConnection(const Settings& settings, ConnectionView& view)
    : settings_(settings), view_(view) {
    stopCheck_.setInterval(StopCheckMs);
    // Firing is the timer's whole job, since it wakes PumpEvents; the handler only stops the timer
    // once no WaitUntil is running.
    QObject::connect(&stopCheck_, &QTimer::timeout, &stopCheck_, [this] {
        if (waits_ == 0)
            stopCheck_.stop();
    });
    // Each control callback forwards to a member, dropping the TNNTP pointer and the error
    // arguments that NNTP1Error does not use.
    NNTP1.OnStateChanged = [this](TNNTP*, std::int16_t state) { NNTP1StateChanged(state); };
    NNTP1.OnAuthenticateRequest = [this](TNNTP*, std::string& userId, std::string& password) {
        NNTP1AuthenticateRequest(userId, password);
    };
    NNTP1.OnError = [this](TNNTP*, std::int16_t number, std::string& description, std::int32_t,
                           const std::string&, const std::string&, std::int32_t,
                           bool& cancelDisplay) { NNTP1Error(number, description, cancelDisplay); };
    NNTP1.OnBusy = [this](TNNTP*, bool isBusy) { NNTP1Busy(isBusy); };
    NNTP1.OnDocOutput = [this](TNNTP*, TDocument& docOutput) { NNTP1DocOutput(docOutput); };
    NNTP1.OnDocInput = [this](TNNTP*, TDocument& docInput) { NNTP1DocInput(docInput); };
    NNTP1.OnSelectGroup = [this](TNNTP*, const std::string&, std::int32_t firstMessage,
                                 std::int32_t lastMessage, std::int32_t msgCount) {
        NNTP1SelectGroup(firstMessage, lastMessage, msgCount);
    };
}

// The label stays in OperationLabel for the status text of later document callbacks, and outcome_
// is reset so this command's callbacks fill a fresh one.
TransferOutcome NewsConnection::RunAndWait(const char* label, const std::function<void()>& start) {
    WaitWhileBusy();
    if (label)
        OperationLabel = label;
    outcome_ = TransferOutcome();
    TransferFailed = false;
    // A stop requested before the start returns a "Stopped" outcome without sending anything to
    // the server.
    if (interruption::StopRequested()) {
        outcome_.ControlError = nntpErrorStopped;
        outcome_.Text = "Stopped";
        return std::exchange(outcome_, TransferOutcome());
    }
    // Set before the start, so the wait below lasts until NNTP1Busy reports the control idle
    // again; if start throws, it is restored so later waits do not hang.
    ControlIdle = false;
    try {
        start();
    } catch (...) {
        ControlIdle = true;
        throw;
    }
    WaitUntil([this] { return ControlIdle; });
    // TransferFailed is set by NNTP1Error and by a docError, and cleared again by docBegin.
    outcome_.Succeeded = !TransferFailed;
    return std::exchange(outcome_, TransferOutcome());
}

TransferOutcome NewsConnection::ConnectAndWait() {
    // A maximum article size of 0 or below becomes 1 byte. Any compression setting other than On
    // or Off means Auto.
    NNTP1.SetDocumentLimits(
        static_cast<std::size_t>(std::max<std::int64_t>(1, settings_.MaximumArticleBytes)),
        nntp::DefaultListLimit);
    TNNTPSecurity security = TNNTPSecurity::None;
    if (settings_.Security == NntpSecurity::Tls)
        security = TNNTPSecurity::Tls;
    else if (settings_.Security == NntpSecurity::StartTls)
        security = TNNTPSecurity::StartTls;
    NNTP1.SetSecurity(security, settings_.AcceptedCertificate);
    // Logs in at connect only when a user id is configured; otherwise NNTP1AuthenticateRequest
    // answers when the server asks.
    NNTP1.SetLoginUpFront(!settings_.NntpUserId.empty());
    NNTP1.SetCompression(settings_.Compression == NntpCompression::On    ? TNNTPCompression::On
                         : settings_.Compression == NntpCompression::Off ? TNNTPCompression::Off
                                                                         : TNNTPCompression::Auto);
    return RunAndWait(nullptr, [this] { NNTP1.Connect(settings_.NntpServer, settings_.NntpPort); });
}

TransferOutcome NewsConnection::ConnectIfNeeded() {
    // An open connection counts as success with no reply code or text.
    if (!Disconnected()) {
        TransferOutcome open;
        open.Succeeded = true;
        return open;
    }
    return ConnectAndWait();
}

// Closes any open connection, then makes up to ReconnectAttempts tries with ReconnectPauseMs
// between them, and returns the last try's outcome.
TransferOutcome NewsConnection::Reconnect() {
    WaitWhileBusy();
    if (!Disconnected())
        NNTP1.CloseConnection();
    TransferOutcome connected;
    for (int attempt = 1; attempt <= ReconnectAttempts; ++attempt) {
        if (attempt > 1) {
            // A nested event loop, so the control's callbacks keep running during the pause.
            QEventLoop pause;
            QTimer::singleShot(ReconnectPauseMs, &pause, &QEventLoop::quit);
            pause.exec();
        }
        connected = ConnectAndWait();
        // A certificate that no longer verifies will not verify on a retry.
        if (connected || connected.ControlError == nntpErrorCertificate)
            break;
    }
    return connected;
}

// Signs off only from the fully connected state, then closes and waits for the disconnected state
// rather than for idle.
void NewsConnection::DisconnectAndWait() {
    if (NNTP1.State() == nntpDisconnected)
        return;
    WaitWhileBusy();
    if (NNTP1.State() == nntpConnected)
        NNTP1.SignOff();
    NNTP1.CloseConnection();
    WaitUntil([this] { return NNTP1.State() == nntpDisconnected; });
}

TransferOutcome NewsConnection::ListGroups() {
    return RunAndWait("Getting list of groups", [this] { NNTP1.ListGroups(); });
}

TransferOutcome NewsConnection::ListNewGroups(double date) {
    return RunAndWait("Getting List of New Groups", [this, date] { NNTP1.ListNewGroups(date); });
}

TransferOutcome NewsConnection::SelectGroup(const std::string& groupName) {
    return RunAndWait(nullptr, [this, &groupName] { NNTP1.SelectGroup(groupName); });
}

// The headers come from the control's output document and the body from ReceiveBuffer. On failure
// both are emptied, so the caller never sees part of an article.
TransferOutcome NewsConnection::GetArticle(std::int32_t articleNumber, ReceivedArticle& article) {
    TransferOutcome fetched = RunAndWait(
        "Retrieving article", [this, articleNumber] { NNTP1.GetArticle(articleNumber); });
    // Swapped, not copied: the control and this connection fill the
    // article's old buffers next time.
    std::swap(article.Headers, NNTP1.DocOutput().Headers());
    article.Text.swap(ReceiveBuffer);
    ReceiveBuffer.clear();
    if (!fetched) {
        article.Headers.Clear();
        article.Text.clear();
    }
    return fetched;
}

TransferOutcome NewsConnection::StatArticle(const std::string& messageId) {
    return RunAndWait(nullptr, [this, &messageId] { NNTP1.StatArticle(messageId); });
}

// Takes the leading decimal number of each line. With first 10 and last 20, the lines "15", "12
// x", "abc", "99" and "12" give 12 and 15 after sorting and removing duplicates.
TransferOutcome NewsConnection::ListArticleNumbers(const std::string& groupName, std::int64_t first,
                                                   std::int64_t last,
                                                   std::vector<std::int32_t>& numbers) {
    numbers.clear();
    const TransferOutcome listed = RunAndWait(nullptr, [this, &groupName, first, last] {
        NNTP1.ListArticleNumbers(groupName, first, last);
    });
    if (!listed)
        return listed;
    // ReceiveBuffer ends in a NUL, which stops strtoll after the last line.
    for (const TextLine& line : TextLines(ReceiveBuffer)) {
        char* after = nullptr;
        const long long number = std::strtoll(line.text.data(), &after, 10);
        // Only what was asked for counts; a server's stray line is skipped.
        if (after != line.text.data() && number >= first && number <= last)
            numbers.push_back(static_cast<std::int32_t>(number));
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    ReceiveBuffer.clear();
    // A group's number list can be large, so the buffer's memory is released and not only emptied.
    ReceiveBuffer.shrink_to_fit();
    return listed;
}

TransferOutcome NewsConnection::GetOverview(std::int64_t first, std::int64_t last,
                                            std::string& overview) {
    overview.clear();
    // On reply 500 the command is retried once with the control's third argument set to true, but
    // only while the connection is still open.
    TransferOutcome listed =
        RunAndWait(nullptr, [this, first, last] { NNTP1.GetOverview(first, last); });
    // 500: the command is unknown by that name.
    if (!listed && listed.ReplyCode == 500 && !Disconnected())
        listed = RunAndWait(nullptr, [this, first, last] { NNTP1.GetOverview(first, last, true); });
    if (listed)
        overview.swap(ReceiveBuffer);
    ReceiveBuffer.clear();
    return listed;
}

// The headers are copied into the control's input document inside start, after RunAndWait has
// waited out the previous command.
TransferOutcome NewsConnection::PostArticle(const TDocHeaders& headers, const std::string& text) {
    return RunAndWait(nullptr, [this, &headers, &text] {
        NNTP1.DocInput().Headers() = headers;
        NNTP1.SendDocument(std::nullopt, std::string(), text, std::string(), std::string());
    });
}

void NewsConnection::WaitWhileBusy() {
    WaitUntil([this] { return !NNTP1.Busy(); });
}

// Returns at once when done() already holds. The waits_ count is what the stop-check timer reads,
// and WaitEnd decrements it even when a callback throws.
void NewsConnection::WaitUntil(const std::function<bool()>& done) {
    if (done())
        return;
    // Left running from one wait to the next (a start and a stop for every
    // command would register a timer each time): it stops itself once it
    // fires with nobody waiting.
    if (!stopCheck_.isActive())
        stopCheck_.start();
    ++waits_;
    struct WaitEnd {
        int& waits;
        ~WaitEnd() { --waits; }
    } waitEnd{waits_};
    while (!done()) {
        if (interruption::StopRequested()) {
            // Closing, not draining: the replies in flight could take long.
            NNTP1.Abort();
            if (done())
                break;
        }
        PumpEvents();
    }
}

// Reads the control's current state and ignores the value passed in.
void NewsConnection::NNTP1StateChanged(std::int16_t /*state*/) {
    switch (NNTP1.State()) {
    case nntpConnecting:
        view_.SetStatusText("Connecting to: " + NNTP1.RemoteHost());
        break;
    case nntpResolvingHost:
        view_.SetStatusText("Resolving host: " + NNTP1.RemoteHost());
        break;
    case nntpHostResolved:
        view_.SetStatusText("Host resolved");
        break;
    case nntpConnected:
        view_.SetStatusText("Connected to: " + NNTP1.RemoteHost());
        view_.ConnectionStateChanged(true, NNTP1.RemoteHost());
        break;
    case nntpDisconnecting:
        view_.SetStatusText("Disconnecting");
        break;
    case nntpDisconnected:
        view_.SetStatusText("Disconnected");
        view_.ConnectionStateChanged(false, {});
        break;
    default:
        break;
    }
}

void NewsConnection::NNTP1AuthenticateRequest(std::string& userId, std::string& password) {
    userId = settings_.NntpUserId;
    password = settings_.NntpPassword;
}

// A number of 100 or more is stored as the server's reply code (for example 480) and a smaller one
// as the control's error (such as nntpErrorCertificate, which ends Reconnect). The control's own
// display is cancelled, and the caller gets the text in the outcome.
void NewsConnection::NNTP1Error(std::int16_t number, const std::string& description,
                                bool& cancelDisplay) {
    TransferFailed = true;
    // Reply codes have three digits; the control's own numbers are small.
    if (number >= 100)
        outcome_.ReplyCode = number;
    else
        outcome_.ControlError = number;
    outcome_.Text = description;
    cancelDisplay = true;
}

void NewsConnection::NNTP1Busy(bool isBusy) {
    // This is what ends RunAndWait's wait.
    ControlIdle = !isBusy;
}

void NewsConnection::NNTP1SelectGroup(std::int32_t firstMessage, std::int32_t lastMessage,
                                      std::int32_t msgCount) {
    outcome_.FirstMessage = firstMessage;
    outcome_.LastMessage = lastMessage;
    outcome_.MessageCount = msgCount;
}

void NewsConnection::NNTP1DocOutput(TDocument& docOutput) {
    view_.SetStatusText(OperationLabel + ": " +
                        std::to_string(WholeBytes(docOutput.BytesTransferred)) + " Bytes");
    switch (docOutput.State) {
    // An error reported before the document began no longer fails the transfer once a document
    // arrives.
    case docBegin:
        outcome_.DocumentBegun = true;
        TransferFailed = false;
        ReceiveBuffer.clear();
        break;
    case docData:
        // The control hands over each chunk once: the first is taken as it
        // is (the control gets this buffer back for the next), later ones
        // join it.
        if (ReceiveBuffer.empty())
            ReceiveBuffer.swap(docOutput.Chunk);
        else
            ReceiveBuffer += docOutput.Chunk;
        break;
    case docError:
        TransferFailed = true;
        break;
    case docEnd:
        view_.SetStatusText(OperationLabel + (TransferFailed ? ": Cancelled" : ": Done"));
        break;
    default:
        break;
    }
}

void NewsConnection::NNTP1DocInput(TDocument& docInput) {
    switch (docInput.State) {
    case docBegin:
        view_.SetStatusText("Initiating document transfer");
        break;
    case docHeaders:
        view_.SetStatusText("Sending document headers");
        break;
    case docData:
        view_.SetStatusText(SendingText(docInput.BytesTransferred, docInput.BytesTotal));
        break;
    case docEnd:
        view_.SetStatusText("Document sent");
        break;
    default:
        break;
    }
}

// For example, 1023 of 2048 bytes gives "Sending data: 1023 of 2048 bytes (49%)", with the
// percentage truncated from 49.95.
std::string NewsConnection::SendingText(double bytesTransferred, double bytesTotal) {
    // Also catches a NaN total, for which every comparison is false.
    if (!(bytesTotal > 0))
        return "Sending";
    // Made for every piece of every article sent: no format parsing. At
    // most 14 + 4 + 8 + 2 letters and three numbers of 20 characters.
    char text[96];
    char* end = text;
    const auto put = [&end](std::string_view part) {
        end = std::copy(part.begin(), part.end(), end);
    };
    // Each number gets at most 20 characters, enough for any long long including its sign. The 28
    // letters and three numbers total 88, within the 96-byte buffer.
    const auto number = [&end](long long value) { end = std::to_chars(end, end + 20, value).ptr; };
    put("Sending data: ");
    number(WholeBytes(bytesTransferred));
    put(" of ");
    number(WholeBytes(bytesTotal));
    put(" bytes (");
    number(WholeBytes(bytesTransferred / bytesTotal * 100.0));
    put("%)");
    return std::string(text, end);
}
