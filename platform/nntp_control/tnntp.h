// The news client control: an NNTP client (RFC 3977, AUTHINFO of RFC 4643,
// TLS at once or through STARTTLS of RFC 4642) over a byte stream (TCP or
// TLS unless it is given another), asynchronous on the
// one UI thread. Every operation reports through the On... events and ends,
// failed or not, with OnBusy(false).
// Events are raised from the control's socket handling: a handler may start
// the next operation, but must not wait for it there (wait after the handler
// returns, as the program's waiting loops do).
#pragma once

#include "tdocument.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Connection states as the control reports them.
enum TNNTPState : std::int16_t {
    nntpConnecting = 1,
    nntpResolvingHost = 2,
    nntpHostResolved = 3,
    nntpConnected = 4,
    nntpDisconnecting = 5,
    nntpDisconnected = 6,
};

// The Number of OnError for failures that carry no NNTP reply code; a refused
// command reports the server's reply code (411, 423, 481, ...) instead.
enum TNNTPError : std::int16_t {
    nntpErrorHostNotFound = 1,
    nntpErrorConnectFailed = 2,
    nntpErrorConnectionLost = 3,
    nntpErrorTimedOut = 4,
    nntpErrorProtocol = 5,
    // A document (article or list) larger than the control takes. When its
    // end came soon enough the connection stays open; otherwise it is closed.
    nntpErrorTooLarge = 6,
    // The server's certificate did not verify (untrusted, another host's,
    // expired) and is not the accepted one; PeerCertificateFingerprint
    // names it. The connection is closed.
    nntpErrorCertificate = 7,
    // Security was asked for and cannot be had: the server refuses STARTTLS
    // or the TLS library is missing. Nothing was sent in clear text.
    nntpErrorTlsUnavailable = 8,
    // Abort ended the operation: nothing is wrong with the server.
    nntpErrorStopped = 9,
};

// How the connection is protected.
enum class TNNTPCompression { Off, On, Auto };

enum class TNNTPSecurity {
    None,     // clear text
    Tls,      // TLS from the first byte (port 563)
    StartTls, // clear text until STARTTLS (RFC 4642), on the usual port
};

class ByteStream;

class TNNTP : public QObject {
    Q_OBJECT
public:
    explicit TNNTP(QObject* parent = nullptr);
    // Talks through `stream` instead of a TCP connection of its own; the
    // control takes over its callbacks.
    explicit TNNTP(std::unique_ptr<ByteStream> stream, QObject* parent = nullptr);
    ~TNNTP() override;

    // Properties.
    std::string RemoteHost() const;
    std::int16_t State() const; // 6 whenever no connection is open
    bool Busy() const;
    TDocument& DocInput();
    TDocument& DocOutput();

    // Methods. Each starts an operation that ends with OnBusy(false).
    void Connect(const std::string& host, std::int32_t port);
    void SignOff();
    void CloseConnection();
    // Ends whatever is going on at once: the host lookup, connecting, the
    // TLS handshake, a reply awaited, the commands sent ahead. The
    // connection is closed without QUIT, as draining it could take long; a
    // running operation fails with nntpErrorStopped and ends with
    // OnBusy(false) before Abort returns.
    void Abort();
    void ListGroups();
    // date: days since 30 December 1899 (an automation date); the day goes
    // on the wire as NEWGROUPS yyyymmdd 000000 GMT.
    void ListNewGroups(double date);
    void SelectGroup(const std::string& groupName);
    void GetArticle(std::int32_t articleNumber);
    // STAT <messageId>: succeeds (223) when the server has the article.
    void StatArticle(const std::string& messageId);
    // LISTGROUP group first-last: the article numbers the server has in the
    // range, one per line, delivered like a list.
    void ListArticleNumbers(const std::string& groupName, std::int64_t first, std::int64_t last);
    // OVER first-last (XOVER with oldCommand) in the selected group: a line
    // of tab-separated header fields per article, delivered like a list.
    void GetOverview(std::int64_t first, std::int64_t last, bool oldCommand = false);
    // The articles the caller will ask for next, in this order: first to
    // last, or the numbers given. Their ARTICLE commands go out ahead of the
    // calls, a window at a time (RFC 3977 section 3.5: the server answers in
    // order), and GetArticle of the next planned number takes its reply with
    // the usual events. GetArticle of any other number, or any other
    // operation, ends the plan; the replies still due are read and dropped,
    // so every operation gets its own reply.
    void PlanArticles(std::int64_t first, std::int64_t last);
    void PlanArticles(std::vector<std::int32_t> numbers);
    // The most ARTICLE commands sent ahead and the most received bytes held
    // for them; reading stops while that much waits. Defaults:
    // nntp::ReadAheadCommands and nntp::ReadAheadBytes. Within these the
    // window is twice what the link carries in a round trip, as measured.
    void SetReadAhead(std::size_t commands, std::size_t bytes);
    // Posts DocInput's headers and inputData. The other values are accepted
    // for the control's interface and ignored.
    void SendDocument(const std::optional<std::string>& documentUrl = std::nullopt,
                      const std::string& headers = {}, const std::string& inputData = {},
                      const std::string& inputFile = {}, const std::string& outputFile = {});

    // The protection of the next Connect. A certificate that does not
    // verify is still taken when its SHA-256 fingerprint is
    // acceptedFingerprint (hex, colons and case aside); empty: none is.
    // Credentials go only over the encrypted connection.
    void SetSecurity(TNNTPSecurity security, const std::string& acceptedFingerprint = {});
    // The SHA-256 fingerprint ("AB:CD:...") of the certificate the server
    // presented on the last connect; empty before one.
    std::string PeerCertificateFingerprint() const;

    // Log in when connecting, before any reader command, if the server
    // offers AUTHINFO USER (CAPABILITIES, RFC 4643): some servers refuse an
    // anonymous reader without asking for credentials (502, 411). The
    // credentials come from OnAuthenticateRequest; an empty user name skips
    // the login. A challenge (480) later is answered as always. Off by
    // default.
    void SetLoginUpFront(bool upFront);

    // Ask for COMPRESS DEFLATE (RFC 8054) once logged in, when the server
    // offers it: On always; Auto once the first articles show a full link
    // slower than nntp::NarrowLinkBytesPerSecond, never for a server nearer
    // than nntp::NearbyRoundTrip (on a fast link deflating costs more time
    // than it saves), mid-session after the commands in flight have
    // drained, and from the start on this control's later connections. A server whose compressed
    // data does not inflate fails that connection, and this control's later ones go without. Off by
    // default.
    void SetCompression(TNNTPCompression compression);
    // The connection is compressed.
    bool Compressed() const;

    // How long a server may stay silent while a reply is due before the
    // control gives up: OnError, the connection closed, OnBusy(false).
    // Default 60000 ms.
    void SetReplyTimeout(int milliseconds);

    // The most bytes one article (headers and body) or one list may have.
    // What comes beyond is read and dropped up to as much again, so the
    // connection stays usable; the operation then fails with
    // nntpErrorTooLarge. Defaults: nntp::DefaultArticleLimit and
    // nntp::DefaultListLimit.
    void SetDocumentLimits(std::size_t articleBytes, std::size_t listBytes);

    // A reply that arrives but crawls is as bad as silence: every windowMs of
    // an operation, a server that sent something but fewer than
    // minimumBytes is given up on, as for a timeout. Defaults: 60000 ms and
    // nntp::MinimumBytesPerMinute.
    void SetProgressFloor(int windowMs, std::size_t minimumBytes);

    // Events.
    std::function<void(TNNTP* sender, std::int16_t state)> OnStateChanged;
    std::function<void(TNNTP* sender, bool isBusy)> OnBusy;
    std::function<void(TNNTP* sender, TDocument& docOutput)> OnDocOutput;
    std::function<void(TNNTP* sender, TDocument& docInput)> OnDocInput;
    std::function<void(TNNTP* sender, std::string& userId, std::string& password)>
        OnAuthenticateRequest;
    std::function<void(TNNTP* sender, std::int16_t number, std::string& description,
                       std::int32_t scode, const std::string& source, const std::string& helpFile,
                       std::int32_t helpContext, bool& cancelDisplay)>
        OnError;
    std::function<void(TNNTP* sender, const std::string& groupName, std::int32_t firstMessage,
                       std::int32_t lastMessage, std::int32_t msgCount)>
        OnSelectGroup;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
