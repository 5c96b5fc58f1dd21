// The program's side of the news client control: connecting, the status
// texts and the connection's state for whoever shows them, the credentials
// answer, and the one waiting model every network command uses.
#pragma once

#include "core/settings.h"
#include "nntp_control/tnntp.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// What a connection reports as it goes: its status text, and its state once
// it is connected (to host) or disconnected again (host empty).
class ConnectionView {
public:
    virtual ~ConnectionView() = default;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void ConnectionStateChanged(bool connected, const std::string& host) = 0;
};

// What one operation on the news server came to.
struct TransferOutcome {
    bool Succeeded = false;
    // A refusal's reply code (411, 423, 480, ...); 0 when the server gave
    // none.
    int ReplyCode = 0;
    // The control's own reason (a TNNTPError) when the operation failed
    // without a reply code: connection, timeout, protocol, size, TLS; 0
    // otherwise.
    int ControlError = 0;
    // The server's reply line, or the control's reason.
    std::string Text;
    // The reply's text had begun to arrive (an article's 220 was read):
    // a failure after it concerns that document, not the command.
    bool DocumentBegun = false;
    // A group selection's numbers.
    std::int32_t FirstMessage = 0;
    std::int32_t LastMessage = 0;
    std::int32_t MessageCount = 0;

    explicit operator bool() const { return Succeeded; }
    // A stop request (Cancel, a stop signal) ended it, not the server.
    bool Stopped() const { return ControlError == nntpErrorStopped; }
};

// An article as received: its header lines in order, and its text with CR LF
// line ends, unstuffed.
struct ReceivedArticle {
    TDocHeaders Headers;
    std::string Text;
};

// Every operation runs the same way: start it on the control, handle window
// messages until the control's busy event says it ended, and return what it
// came to. A call the control rejects outright (EControlError) is passed on.
// A stop request (interruption::StopRequested) ends every wait within a
// fraction of a second: the control drops the connection and the operation
// fails Stopped(); none is started once a stop is asked for.
class NewsConnection {
public:
    NewsConnection(const Settings& settings, ConnectionView& view);

    TNNTP NNTP1;

    // Connects with the settings' security; a certificate that does not
    // verify fails with ControlError nntpErrorCertificate, its fingerprint in
    // NNTP1.PeerCertificateFingerprint().
    TransferOutcome ConnectAndWait();
    void DisconnectAndWait();
    // What every command that needs the server does first: connects when no
    // connection is open, as after the server closed an idle one.
    TransferOutcome ConnectIfNeeded();
    // After the connection dropped in the middle of a run: connects again,
    // up to ReconnectAttempts times, ReconnectPauseMs apart. The group
    // selection and the planned articles went with the old connection.
    TransferOutcome Reconnect();
    static constexpr int ReconnectAttempts = 3;
    static constexpr int ReconnectPauseMs = 2000;

    TransferOutcome ListGroups();
    TransferOutcome ListNewGroups(double date);
    TransferOutcome SelectGroup(const std::string& groupName);
    // The article, handed over in `article` (whose earlier contents and
    // their memory the connection takes for the next one); empty on failure.
    TransferOutcome GetArticle(std::int32_t articleNumber, ReceivedArticle& article);
    // The articles GetArticle will be asked for next, in order: their
    // commands go ahead of the calls, so a distant server's round trip is
    // paid once per window instead of once per article.
    void PlanArticles(std::int64_t first, std::int64_t last) { NNTP1.PlanArticles(first, last); }
    void PlanArticles(std::vector<std::int32_t> numbers) { NNTP1.PlanArticles(std::move(numbers)); }
    TransferOutcome PostArticle(const TDocHeaders& headers, const std::string& text);
    // Succeeds when the server has an article of that Message-ID.
    TransferOutcome StatArticle(const std::string& messageId);
    // The numbers of the group's articles within first..last, ascending, as
    // the server lists them (LISTGROUP). Fails when the server does not
    // offer the command.
    TransferOutcome ListArticleNumbers(const std::string& groupName, std::int64_t first,
                                       std::int64_t last, std::vector<std::int32_t>& numbers);

    // The overview lines of first..last in the selected group (OVER, or
    // XOVER where the server does not know OVER), in overview. Fails when
    // the server offers neither.
    TransferOutcome GetOverview(std::int64_t first, std::int64_t last, std::string& overview);

    // The text of the last received list.
    const std::string& ReceivedText() const { return ReceiveBuffer; }

    bool Disconnected() { return NNTP1.State() == nntpDisconnected; }
    bool Busy() { return NNTP1.Busy(); }

    // Event handlers.
    void NNTP1StateChanged(std::int16_t state);
    void NNTP1AuthenticateRequest(std::string& userId, std::string& password);
    void NNTP1Error(std::int16_t number, const std::string& description, bool& cancelDisplay);
    void NNTP1Busy(bool isBusy);
    void NNTP1DocOutput(TDocument& docOutput);
    void NNTP1DocInput(TDocument& docInput);
    void NNTP1SelectGroup(std::int32_t firstMessage, std::int32_t lastMessage,
                          std::int32_t msgCount);

    // The sending progress text, as the status line shows it.
    static std::string SendingText(double bytesTransferred, double bytesTotal);

private:
    // Starts an operation with `start` and waits for its end. `label` names
    // a document transfer in the status line.
    TransferOutcome RunAndWait(const char* label, const std::function<void()>& start);
    // Pumps window messages while the control is busy.
    void WaitWhileBusy();
    // Pumps window messages until `done`, or until a stop is asked for:
    // then the control is aborted, which ends the operation at once.
    void WaitUntil(const std::function<bool()>& done);

    const Settings& settings_;
    // Wakes the waits now and then, so that a stop signal, which sends no
    // event, is seen.
    QTimer stopCheck_;
    int waits_ = 0; // WaitUntil calls under way
    ConnectionView& view_;

    // Transfer state, set by the event handlers.
    bool ControlIdle = true;
    bool TransferFailed = false;
    std::string ReceiveBuffer;
    std::string OperationLabel;
    // What the running operation has come to so far.
    TransferOutcome outcome_;
};
