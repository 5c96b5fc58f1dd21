// Whatever a news server sends, the control's conversation holds together:
// the input is the server's side, pieces separated by NUL bytes, fed one
// after another while the control connects (the first byte chooses clear
// text, TLS or STARTTLS, whether it logs in up front, and whether a list is
// aborted midway), selects a group, fetches three planned articles and one
// unplanned, posts, and signs off. Every operation must end, once, with its
// events in order; once the server hangs up nothing stays busy.
#include "fake_byte_stream.h"
#include "fuzz_check.h"
#include "nntp_control/tnntp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace {

QCoreApplication& Application() {
    static int argc = 1;
    static char name[] = "fuzz_nntp_conversation";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    return application;
}

// The events of one control, checked as they come.
struct EventCheck {
    int busy = 0;           // OnBusy(true) not yet ended by OnBusy(false)
    bool receiving = false; // between docBegin and docEnd
    double received = 0;    // data bytes of the document so far

    void Attach(TNNTP& control) {
        control.OnBusy = [this](TNNTP*, bool isBusy) {
            busy += isBusy ? 1 : -1;
            FUZZ_CHECK(busy == 0 || busy == 1);
        };
        control.OnDocOutput = [this](TNNTP*, TDocument& doc) {
            switch (doc.State) {
            case docBegin:
                FUZZ_CHECK(!receiving);
                receiving = true;
                received = 0;
                break;
            case docHeaders:
                FUZZ_CHECK(receiving);
                break;
            case docData:
                FUZZ_CHECK(receiving && !doc.Chunk.empty());
                received += static_cast<double>(doc.Chunk.size());
                FUZZ_CHECK(received == doc.BytesTransferred);
                break;
            case docError:
                break;
            case docEnd:
                receiving = false;
                break;
            default:
                FUZZ_CHECK(!"an unknown document state");
            }
        };
        control.OnError = [this](TNNTP*, std::int16_t number, std::string& description,
                                 std::int32_t, const std::string&, const std::string&, std::int32_t,
                                 bool&) {
            FUZZ_CHECK(busy == 1);
            FUZZ_CHECK(number > 0 && !description.empty());
            FUZZ_CHECK(!receiving);
        };
        control.OnAuthenticateRequest = [](TNNTP*, std::string& user, std::string& password) {
            user = "reader";
            password = "secret";
        };
    }
};

// The server's side: the input's pieces, one each time the control waits.
struct Server {
    FakeByteStream& stream;
    std::string_view rest;
    bool more = true;

    void Settle() {
        FUZZ_CHECK(stream.Settle());
        // A handshake the control began completes.
        if (stream.TakeSent().find("<tls ") != std::string::npos) {
            stream.FinishHandshake();
            FUZZ_CHECK(stream.Settle());
        }
    }
    // Feeds the next piece; false once there is none.
    bool FeedNext() {
        if (!more)
            return false;
        const std::size_t end = rest.find('\0');
        stream.Feed(rest.substr(0, end));
        if (end == std::string_view::npos) {
            rest = {};
            more = false;
        } else {
            rest.remove_prefix(end + 1);
        }
        Settle();
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Application();
    if (size == 0)
        return 0;
    const std::string bytes = FuzzBytes(data, size);

    auto owned = std::make_unique<FakeByteStream>();
    FakeByteStream& stream = *owned;
    TNNTP control(std::move(owned));
    EventCheck check;
    check.Attach(control);
    // Small limits, so that large documents and the held-back window are
    // within reach of small inputs.
    control.SetDocumentLimits(2048, 4096);
    control.SetReadAhead(2, 512);
    control.SetReplyTimeout(600000);
    control.SetProgressFloor(600000, 1);
    const TNNTPSecurity security[] = {TNNTPSecurity::None, TNNTPSecurity::Tls,
                                      TNNTPSecurity::StartTls};
    const unsigned choice = static_cast<unsigned char>(bytes[0]);
    control.SetSecurity(security[choice % 3]);
    control.SetLoginUpFront(choice / 3 % 2 == 1);
    const bool abortList = choice / 6 % 2 == 1;
    Server server{stream, std::string_view(bytes).substr(1)};

    // Runs one operation while the server has something to say.
    const auto run = [&](const std::function<void()>& start) {
        if (control.State() != nntpConnected || control.Busy())
            return;
        try {
            start();
        } catch (const EControlError&) {
            return;
        }
        server.Settle();
        while (control.Busy() && server.FeedNext()) {
        }
    };

    control.Connect("127.0.0.1", 119);
    QElapsedTimer clock;
    clock.start();
    while (stream.Address().isNull() && control.Busy() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    if (!stream.Address().isNull()) {
        stream.Accept();
        server.Settle();
        while (control.Busy() && server.FeedNext()) {
        }
    }
    run([&] { control.SelectGroup("misc.test"); });
    run([&] { control.PlanArticles(1, 3); });
    for (std::int32_t number : {1, 2, 3, 7})
        run([&] { control.GetArticle(number); });
    if (abortList && control.State() == nntpConnected && !control.Busy()) {
        try {
            control.ListGroups();
            server.Settle();
            server.FeedNext();
            control.Abort();
            FUZZ_CHECK(!control.Busy() && check.busy == 0 && !check.receiving);
            FUZZ_CHECK(control.State() == nntpDisconnected);
        } catch (const EControlError&) {
        }
    }
    run([&] {
        control.DocInput().Headers().Clear();
        control.DocInput().Headers().Add("Newsgroups", "misc.test");
        control.DocInput().Headers().Add("Subject", "fuzz");
        control.SendDocument(std::nullopt, {}, "text\r\n.dot\r\n");
    });
    run([&] { control.SignOff(); });

    // The server hangs up: whatever was still going on ends.
    stream.HangUp();
    server.Settle();
    FUZZ_CHECK(!control.Busy());
    FUZZ_CHECK(check.busy == 0);
    FUZZ_CHECK(!check.receiving);
    control.CloseConnection();
    server.Settle();
    FUZZ_CHECK(control.State() == nntpDisconnected);
    return 0;
}
