// The control's negotiation with the server: the capability list, the
// login (up front or on a challenge), COMPRESS DEFLATE at connect or
// mid-session as the link's measure says, and the read-ahead window that
// measure sizes.
#include "tnntp_impl.h"

#include "ascii.h"

#include <algorithm>
#include <vector>

// Begins GetArticle(number) on a reply already asked for, when number is the
// plan's next.
bool TNNTP::Impl::TakePlannedArticle(std::int32_t number) {
    if (!ahead.Next(number))
        return false;
    // RFC 8054 takes COMPRESS whenever no reply is due: the window was let
    // drain for it.
    if (compressionDue && ahead.CommandsInFlight() == 0 && !ahead.RepliesDue() &&
        taken == input.size()) {
        compressBefore = number;
        Write("COMPRESS DEFLATE");
        awaiting = Awaiting::CompressReply;
        watchdog.Arm();
        ResumeReading();
        return true;
    }
    SendPlanned(number);
    return true;
}

void TNNTP::Impl::SendPlanned(std::int32_t number) {
    const bool first = !ahead.RepliesDue();
    const std::optional<std::string> batch = ahead.Take(number, input.size() - taken);
    if (!batch->empty()) {
        if (first)
            gauge.CommandSent(nntp::LinkGauge::Clock::now());
        stream->Send(batch->data(), batch->size());
    }
    command = "ARTICLE " + std::to_string(number) + "\r\n"; // sent again after a challenge
    // The silence limit runs from the last bytes received: it applies to the
    // oldest command in flight, which this is.
    awaiting = operation->reply;
    watchdog.Arm();
    ResumeReading();
}

// Sizes the window to the link, and decides on compression for Auto once
// the link's rate is known.
void TNNTP::Impl::MeasureLink(std::size_t bytes, bool full) {
    gauge.Received(bytes, ahead.CommandsInFlight(), full, nntp::LinkGauge::Clock::now());
    if (!compressionDue && compression == TNNTPCompression::Auto && !deflating &&
        offersCompression && !compressionBroken &&
        gauge.Link() == nntp::LinkGauge::Verdict::Narrow) {
        compressionDue = true;
        linkNarrow = true;
    }
    ahead.SetWindowCap(compressionDue ? 0
                                      : gauge.Window(nntp::ReadAheadLeast, ahead.CommandLimit()));
}

// After the login, as RFC 8054 has it, so the credentials never share a
// compression history with data an attacker may choose.
void TNNTP::Impl::StartCompressionOrReady() {
    if (!CompressionWanted() || !offersCompression || deflating) {
        ConnectionReady();
        return;
    }
    Write("COMPRESS DEFLATE");
    Await(Awaiting::CompressReply);
}

// From here the stream deflates and inflates; what was read behind the 206
// is already compressed.
void TNNTP::Impl::BeginCompression(std::string arrivedAhead) {
    auto layer = std::make_unique<DeflateStream>(std::move(stream), std::move(arrivedAhead), q);
    deflating = layer.get();
    stream = std::move(layer);
    BindStream();
    if (operation == &ops::Connect) {
        ConnectionReady();
        return;
    }
    compressionDue = false;
    gauge.JudgeAgain();
    SendPlanned(compressBefore);
}

// A new connection starts on the plain stream again.
void TNNTP::Impl::EndCompression() {
    if (!deflating)
        return;
    if (deflating->Corrupt())
        compressionBroken = true;
    stream = deflating->TakeInner();
    deflating = nullptr;
    BindStream();
}

void TNNTP::Impl::ConnectionReady() {
    SetState(nntpConnected);
    Succeed();
}

void TNNTP::Impl::TakeCapabilityLine(std::string_view line) {
    if (line == ".") {
        std::string user;
        std::string pass;
        if (offersLogin && loginUpFront) {
            authenticated = true;
            AskCredentials(user, pass);
        }
        if (user.empty()) {
            StartCompressionOrReady();
            return;
        }
        loggingInUpFront = true;
        SendCredentials(user, pass);
        return;
    }
    // A real list has a dozen lines; one without end is not a list.
    if (++capabilityLines > 1000) {
        ProtocolFailure("The server's capability list does not end");
        return;
    }
    // "AUTHINFO USER" or "AUTHINFO SASL USER"; AUTHINFO alone means not now
    // (before TLS, say).
    std::vector<std::string_view> words;
    while (!line.empty()) {
        const std::size_t end = line.find_first_of(" \t");
        if (end != 0)
            words.push_back(line.substr(0, end));
        if (end == std::string_view::npos)
            break;
        line.remove_prefix(end + 1);
    }
    if (!words.empty() && ascii::EqualIgnoringCase(words.front(), "COMPRESS"))
        for (std::size_t i = 1; i < words.size(); ++i)
            if (ascii::EqualIgnoringCase(words[i], "DEFLATE"))
                offersCompression = true;
    if (words.empty() || !ascii::EqualIgnoringCase(words.front(), "AUTHINFO"))
        return;
    for (std::size_t i = 1; i < words.size(); ++i)
        if (ascii::EqualIgnoringCase(words[i], "USER"))
            offersLogin = true;
}

void TNNTP::Impl::LoggedIn() {
    loggedIn = true;
    if (loggingInUpFront) {
        loggingInUpFront = false;
        StartCompressionOrReady();
    } else {
        SendCommandAgain();
    }
}

void TNNTP::Impl::AskCredentials(std::string& user, std::string& pass) {
    if (q->OnAuthenticateRequest)
        q->OnAuthenticateRequest(q, user, pass);
}

void TNNTP::Impl::StartAuthentication() {
    if (authenticated) {
        // Credentials were accepted and the server still refuses.
        Fail(480, "The server asks for credentials again", false);
        return;
    }
    authenticated = true;
    std::string user;
    std::string pass;
    AskCredentials(user, pass);
    SendCredentials(user, pass);
}

void TNNTP::Impl::SendCredentials(const std::string& givenUser, const std::string& givenPass) {
    std::string user = givenUser;
    std::string pass = givenPass;
    // A line break in a credential would smuggle a command onto the wire.
    const auto clean = [](std::string& text) {
        text.erase(
            std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
            text.end());
    };
    clean(user);
    clean(pass);
    password = pass;
    Write("AUTHINFO USER " + user);
    Await(Awaiting::AuthUserReply);
}
