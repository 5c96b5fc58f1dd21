/*
 * Runs a scripted NNTP server on a loopback QTcpServer that lives in its own QThread. The public
 * setters, called from the test thread, fill the shared Impl state under one mutex, while Accept,
 * Feed, Command, BuiltIn and Send run in the server thread. Each accepted socket gets its own
 * Session, and each complete line read from it goes to Command, which tries the rules in the order
 * they were added before falling back to the built-in reader replies. Replies leave through Send,
 * which writes them whole or cuts them into timed pieces, and commands, posted articles and the
 * connection count are recorded for the test to read back.
 */
#include "scripted_news_server.h"

#include "ascii.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

namespace {

// A newsgroup's content; articles is kept ordered by number, so begin and rbegin give the low and
// high marks that GROUP, LISTGROUP and LIST report.
struct Group {
    bool isNew = false;
    std::map<std::int64_t, std::string> articles; // number -> text, CR LF
};

// One scripted answer. timesLeft counts down and the rule is skipped once it reaches 0, while a
// negative value never reaches 0, so the rule applies for ever; silent sends nothing, close
// disconnects after the reply, and stall leaves every later command on the session unanswered.
struct Rule {
    std::string prefix;
    std::string reply;
    bool silent = false;
    bool close = false;
    int timesLeft = -1;
    bool stall = false;
};

// Per-connection state, held by a shared_ptr that the readyRead lambda captures, so it lives as
// long as that connection; buffer keeps bytes not yet ended by LF, and post collects article lines
// while inPost is set.
struct Session {
    std::string buffer;
    std::string group;
    bool authenticated = false;
    std::string user;
    bool inPost = false;
    std::string post;
    bool stalled = false;
};

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    return ascii::StartsWithIgnoringCase(text, prefix);
}

// Turns every line end into CR LF: a CR LF pair, a lone CR and a lone LF each become one CR LF, so
// "a\rb\n" becomes "a\r\nb\r\n"; a final line without an end gets one, and empty input stays
// empty.
std::string ToCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "\r\n";
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() != '\n')
        out += "\r\n";
    return out;
}

// Returns what follows the first space, with further spaces skipped, so "GROUP  misc.test" gives
// "misc.test"; no space, or only trailing spaces, give an empty string, and applying it twice
// skips two words, as AUTHINFO USER name needs.
std::string Argument(const std::string& line) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos)
        return {};
    std::size_t start = line.find_first_not_of(' ', space);
    return start == std::string::npos ? std::string() : line.substr(start);
}

} // namespace

struct ScriptedNewsServer::Impl {
    // Guards every field above thread; the setters take it in the test thread and the server
    // thread takes it whenever it reads the script or records traffic.
    mutable std::mutex mutex;
    std::string greeting = "200 Scripted news server ready";
    std::map<std::string, Group> groups;
    std::vector<Rule> rules;
    bool authRequired = false;
    Refusal authRefusal = Refusal::Challenge;
    std::string authUser, authPassword;
    std::size_t chunkBytes = 0;
    int chunkDelayMs = 1;
    std::vector<std::string> commands;
    std::vector<std::string> posted;
    int connections = 0;

    QThread thread;
    QTcpServer* server = nullptr; // lives in thread
    // Written once inside the blocking call in the constructor, so Port can read it after that
    // call has returned.
    int port = 0;

    // --- Everything below runs in the server thread.
    void Accept();
    void Send(QTcpSocket* socket, const std::string& bytes, bool closeAfter);
    void Feed(QTcpSocket* socket, Session& session);
    void Command(QTcpSocket* socket, Session& session, const std::string& line);
    std::string BuiltIn(Session& session, const std::string& line, bool& closeAfter);
};

void ScriptedNewsServer::Impl::Accept() {
    // Drains every pending connection, since one newConnection signal can stand for several; the
    // greeting is copied under the lock and sent after it is released, because Send takes the same
    // mutex.
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        auto session = std::make_shared<Session>();
        std::string greet;
        {
            std::lock_guard lock(mutex);
            ++connections;
            greet = greeting;
        }
        // The socket is the context object, so this connection and the Session it holds go away
        // together with the socket.
        QObject::connect(socket, &QTcpSocket::readyRead, socket,
                         [this, socket, session] { Feed(socket, *session); });
        // Deletes the socket once either side has closed, which also drops the readyRead lambda
        // and its Session.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (!greet.empty())
            Send(socket, greet + "\r\n", false);
    }
}

// Reads the chunk settings under the lock and then writes. With chunkBytes 0 or a reply that fits,
// it writes at once; otherwise each piece goes on a single-shot timer step*delay ms later, so 10
// bytes with chunk 4 and delay 5 go out as 4, 4 and 2 bytes at 0, 5 and 10 ms.
void ScriptedNewsServer::Impl::Send(QTcpSocket* socket, const std::string& bytes, bool closeAfter) {
    std::size_t chunk = 0;
    int delay = 1;
    {
        std::lock_guard lock(mutex);
        chunk = chunkBytes;
        delay = chunkDelayMs;
    }
    if (chunk == 0 || bytes.size() <= chunk) {
        socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
        socket->flush();
        if (closeAfter)
            socket->disconnectFromHost();
        return;
    }
    // Becomes null if the socket is deleted before a later piece fires, and those pieces then do
    // nothing.
    QPointer<QTcpSocket> guard(socket);
    int step = 0;
    for (std::size_t at = 0; at < bytes.size(); at += chunk, ++step) {
        const std::string piece = bytes.substr(at, chunk);
        // Only the final piece closes, so a Drop reply is written in full before the disconnect.
        const bool last = at + chunk >= bytes.size();
        QTimer::singleShot(step * delay, socket, [guard, piece, last, closeAfter] {
            if (!guard)
                return;
            guard->write(piece.data(), static_cast<qint64>(piece.size()));
            guard->flush();
            if (last && closeAfter)
                guard->disconnectFromHost();
        });
    }
}

// Appends the new bytes and handles each complete LF-ended line, with a trailing CR stripped; a
// partial last line stays in buffer for the next readyRead. While a POST is open, lines are stored
// still dot-stuffed, and the lone dot ends the article, which is recorded and then passed on to
// Command as EndOfArticle so that a rule or the built-in 240 answers it.
void ScriptedNewsServer::Impl::Feed(QTcpSocket* socket, Session& session) {
    session.buffer += socket->readAll().toStdString();
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = session.buffer.find('\n', start);
        if (end == std::string::npos)
            break;
        std::string line = session.buffer.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        start = end + 1;
        if (session.inPost) {
            if (line != ".") {
                session.post += line + "\r\n";
                continue;
            }
            session.inPost = false;
            {
                std::lock_guard lock(mutex);
                posted.push_back(session.post);
            }
            session.post.clear();
        }
        Command(socket, session, line);
        // Stops once the socket has left the connected state, as after an unchunked QUIT or Drop
        // reply, so lines pipelined after it get no answer.
        if (socket->state() != QAbstractSocket::ConnectedState)
            break;
    }
    // Removes only the lines already handled; the partial tail waits for more data.
    session.buffer.erase(0, start);
}

// Records the line, then uses the first rule with uses left whose prefix matches, or else the
// built-in reply. The lock is released before BuiltIn, which takes the mutex itself, and before
// Send.
void ScriptedNewsServer::Impl::Command(QTcpSocket* socket, Session& session,
                                       const std::string& line) {
    std::string reply;
    bool closeAfter = false;
    bool scripted = false;
    bool silent = false;
    {
        std::lock_guard lock(mutex);
        // The dot that ends a posted article is not recorded, so Commands holds command lines
        // only.
        if (line != EndOfArticle)
            commands.push_back(line);
        // After a stalling rule has fired on this session, every later line is still recorded but
        // gets no answer.
        if (session.stalled)
            return;
        for (Rule& rule : rules) {
            if (rule.timesLeft == 0 || !StartsWithNoCase(line, rule.prefix))
                continue;
            // An empty prefix matches every line except the end of a posted article, so a
            // catch-all rule leaves the posting's answer to later rules or the built-in reply.
            if (rule.prefix.empty() && line == EndOfArticle)
                continue;
            if (rule.timesLeft > 0)
                --rule.timesLeft;
            scripted = true;
            reply = rule.reply;
            silent = rule.silent;
            closeAfter = rule.close;
            // The flag is set after this reply is chosen, so the stalling command itself still
            // gets its rawPartial and only later lines go unanswered.
            session.stalled = rule.stall;
            break;
        }
    }
    if (!scripted)
        reply = BuiltIn(session, line, closeAfter);
    if (silent)
        return;
    // A Drop with an empty partial has nothing to write, so it closes at once.
    if (reply.empty() && closeAfter) {
        socket->disconnectFromHost();
        return;
    }
    Send(socket, reply, closeAfter);
}

// Holds the mutex for the whole call, so the caller must not hold it. Lines are matched by prefix
// in the order written: AUTHINFO, MODE READER and CAPABILITIES come before the authentication gate
// so they work before logging in, and LISTGROUP is tested before LIST, whose prefix would also
// catch it.
std::string ScriptedNewsServer::Impl::BuiltIn(Session& session, const std::string& line,
                                              bool& closeAfter) {
    std::lock_guard lock(mutex);
    if (line == EndOfArticle)
        return "240 Article received\r\n";
    if (StartsWithNoCase(line, "QUIT")) {
        closeAfter = true;
        return "205 Bye\r\n";
    }
    if (StartsWithNoCase(line, "AUTHINFO USER ")) {
        session.user = Argument(Argument(line));
        return "381 Password required\r\n";
    }
    if (StartsWithNoCase(line, "AUTHINFO PASS ")) {
        const std::string password = Argument(Argument(line));
        // Without RequireAuthentication any user and password are accepted.
        if (authRequired && (session.user != authUser || password != authPassword))
            return "481 Authentication failed\r\n";
        session.authenticated = true;
        return "281 Authentication accepted\r\n";
    }
    if (StartsWithNoCase(line, "MODE READER"))
        return "200 Reader mode, posting permitted\r\n";
    if (StartsWithNoCase(line, "CAPABILITIES"))
        return std::string("101 Capability list:\r\nVERSION 2\r\nREADER\r\n") +
               (session.authenticated ? "" : "AUTHINFO USER\r\n") + "POST\r\n.\r\n";
    // With Refusal::WithoutAsking, GROUP answers 411 as if the group did not exist, and every
    // other gated command answers 502.
    if (authRequired && !session.authenticated) {
        if (authRefusal == Refusal::Challenge)
            return "480 Authentication required\r\n";
        if (StartsWithNoCase(line, "GROUP "))
            return "411 No such newsgroup\r\n";
        return "502 Permission denied\r\n";
    }

    if (StartsWithNoCase(line, "LISTGROUP ")) {
        const std::string rest = Argument(line);
        // The name ends at the next space; whatever follows is the optional range.
        const std::string name = rest.substr(0, rest.find(' '));
        const auto found = groups.find(name);
        if (found == groups.end())
            return "411 No such newsgroup\r\n";
        session.group = name;
        const std::string range = Argument(rest);
        // "5-9" gives 5 to 9; "5" and "5-" give 5 to the end, because atoll stops at the dash and
        // high stays INT64_MAX; no range gives every article.
        std::int64_t low = 0;
        std::int64_t high = INT64_MAX;
        if (!range.empty()) {
            low = std::atoll(range.c_str());
            const auto dash = range.find('-');
            if (dash != std::string::npos && dash + 1 < range.size())
                high = std::atoll(range.c_str() + dash + 1);
        }
        const auto& articles = found->second.articles;
        std::string numbers;
        for (const auto& [number, text] : articles)
            if (number >= low && number <= high)
                numbers += std::to_string(number) + "\r\n";
        // An empty group reports first 1 and last 0, so last below first tells the client there is
        // nothing to fetch.
        const std::int64_t first = articles.empty() ? 1 : articles.begin()->first;
        const std::int64_t last = articles.empty() ? 0 : articles.rbegin()->first;
        // The count is of all the group's articles, not only those inside the range.
        return "211 " + std::to_string(articles.size()) + " " + std::to_string(first) + " " +
               std::to_string(last) + " " + name + " list follows\r\n" + DataBlock(numbers);
    }
    // Any line starting with LIST, LIST ACTIVE included, gets the full list with the high mark
    // before the low one, e.g. "alt.x 7 3 y".
    if (StartsWithNoCase(line, "LIST")) {
        std::string text;
        for (const auto& [name, group] : groups) {
            const std::int64_t first = group.articles.empty() ? 1 : group.articles.begin()->first;
            const std::int64_t last = group.articles.empty() ? 0 : group.articles.rbegin()->first;
            text += name + " " + std::to_string(last) + " " + std::to_string(first) + " y\r\n";
        }
        return "215 Newsgroups follow\r\n" + DataBlock(text);
    }
    // New groups are listed with the fixed marks 0 and 1, whatever articles they hold, and any
    // arguments after NEWGROUPS are ignored.
    if (StartsWithNoCase(line, "NEWGROUPS")) {
        std::string text;
        for (const auto& [name, group] : groups)
            if (group.isNew)
                text += name + " 0 1 y\r\n";
        return "231 New newsgroups follow\r\n" + DataBlock(text);
    }
    if (StartsWithNoCase(line, "GROUP ")) {
        const std::string name = Argument(line);
        const auto found = groups.find(name);
        if (found == groups.end())
            return "411 No such newsgroup\r\n";
        session.group = name;
        const auto& articles = found->second.articles;
        const std::int64_t first = articles.empty() ? 1 : articles.begin()->first;
        const std::int64_t last = articles.empty() ? 0 : articles.rbegin()->first;
        return "211 " + std::to_string(articles.size()) + " " + std::to_string(first) + " " +
               std::to_string(last) + " " + name + "\r\n";
    }
    // Articles are found by number in the selected group only: a message-id argument gets 430, and
    // since the number is read with atoll, a missing or non-numeric argument reads as 0.
    if (StartsWithNoCase(line, "ARTICLE")) {
        const std::string argument = Argument(line);
        if (!argument.empty() && argument[0] == '<')
            return "430 No such article\r\n";
        const auto group = groups.find(session.group);
        if (group == groups.end())
            return "412 No newsgroup selected\r\n";
        const std::int64_t number = std::atoll(argument.c_str());
        const auto article = group->second.articles.find(number);
        if (article == group->second.articles.end())
            return "423 No article with that number\r\n";
        // The message-id is built from the number, so article 3 answers "220 3 <3@scripted>".
        return "220 " + std::to_string(number) + " <" + std::to_string(number) + "@scripted>\r\n" +
               DataBlock(article->second);
    }
    // Looks for the exact "Message-ID: <id>" line either at the start of a posted article or after
    // a CR LF, searching each whole stored article as the client sent it.
    if (StartsWithNoCase(line, "STAT <")) {
        const std::string header = "Message-ID: " + Argument(line) + "\r\n";
        for (const std::string& article : posted)
            if (article.rfind(header, 0) == 0 || article.find("\r\n" + header) != std::string::npos)
                return "223 0 " + Argument(line) + "\r\n";
        return "430 No such article\r\n";
    }
    // Only switches the session into collecting lines; Feed gathers the article, and the
    // terminating dot is answered later as EndOfArticle.
    if (StartsWithNoCase(line, "POST")) {
        session.inPost = true;
        session.post.clear();
        return "340 Send article to be posted\r\n";
    }
    return "500 Unknown command\r\n";
}

// Creates the QTcpServer with no parent and moves it into the server thread before starting that
// thread, then runs listen there and blocks until it is done, so Port is valid once the
// constructor returns. Port 0 lets the system pick a free port, and if listen fails serverPort
// gives 0.
ScriptedNewsServer::ScriptedNewsServer(Loopback loopback)
    : d(std::make_unique<Impl>()), loopback_(loopback) {
    const QHostAddress address =
        loopback == Loopback::IPv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost;
    d->server = new QTcpServer;
    d->server->moveToThread(&d->thread);
    d->thread.start();
    QMetaObject::invokeMethod(
        d->server,
        [impl = d.get(), address] {
            QObject::connect(impl->server, &QTcpServer::newConnection, impl->server,
                             [impl] { impl->Accept(); });
            impl->server->listen(address, 0);
            impl->port = impl->server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

// The server is deleted in its own thread, with this call blocking until that is done, and only
// then is the thread stopped and waited for; the accepted sockets are the server's children and
// are deleted with it.
ScriptedNewsServer::~ScriptedNewsServer() {
    QMetaObject::invokeMethod(
        d->server, [impl = d.get()] { delete impl->server; }, Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
}

int ScriptedNewsServer::Port() const {
    return d->port;
}

// Gets a free port from the system and releases it at once, so nothing listens there afterwards
// unless another process takes it in between.
int ScriptedNewsServer::UnusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

void ScriptedNewsServer::SetGreeting(const std::string& line) {
    std::lock_guard lock(d->mutex);
    d->greeting = line;
}

void ScriptedNewsServer::AddGroup(const std::string& name, bool isNew) {
    std::lock_guard lock(d->mutex);
    // Creates the group when it is missing and keeps any articles it already has.
    d->groups[name].isNew = isNew;
}

void ScriptedNewsServer::AddArticle(const std::string& group, std::int64_t number,
                                    const std::string& text) {
    std::lock_guard lock(d->mutex);
    // Also creates the group when needed; adding the same number again replaces the earlier text.
    d->groups[group].articles[number] = ToCrLf(text);
}

void ScriptedNewsServer::RequireAuthentication(const std::string& user, const std::string& password,
                                               Refusal refusal) {
    std::lock_guard lock(d->mutex);
    d->authRequired = true;
    d->authRefusal = refusal;
    d->authUser = user;
    d->authPassword = password;
}

void ScriptedNewsServer::Stall(const std::string& prefix, int times) {
    std::lock_guard lock(d->mutex);
    // Both silent and stalling: this command and every later one on the connection get no answer.
    Rule rule{prefix, {}, true, false, times};
    rule.stall = true;
    d->rules.push_back(rule);
}

void ScriptedNewsServer::Reply(const std::string& prefix, const std::string& rawReply, int times) {
    std::lock_guard lock(d->mutex);
    d->rules.push_back({prefix, rawReply, false, false, times});
}

void ScriptedNewsServer::Silence(const std::string& prefix, int times) {
    std::lock_guard lock(d->mutex);
    d->rules.push_back({prefix, {}, true, false, times});
}

void ScriptedNewsServer::Drop(const std::string& prefix, const std::string& rawPartial, int times) {
    std::lock_guard lock(d->mutex);
    d->rules.push_back({prefix, rawPartial, false, true, times});
}

void ScriptedNewsServer::Stall(const std::string& prefix, const std::string& rawPartial,
                               int times) {
    std::lock_guard lock(d->mutex);
    // Not silent, so rawPartial is sent before the session stops answering.
    d->rules.push_back({prefix, rawPartial, false, false, times, true});
}

// Runs in the server thread and blocks until every socket the server owns has been told to close.
void ScriptedNewsServer::CloseConnections() {
    QMetaObject::invokeMethod(
        d->server,
        [this] {
            for (QTcpSocket* socket : d->server->findChildren<QTcpSocket*>())
                socket->disconnectFromHost();
        },
        Qt::BlockingQueuedConnection);
}

void ScriptedNewsServer::SetWriteChunking(std::size_t chunkBytes, int delayMs) {
    std::lock_guard lock(d->mutex);
    d->chunkBytes = chunkBytes;
    // A negative delay becomes 0, which puts all pieces on timers due at once, still as separate
    // writes in order.
    d->chunkDelayMs = std::max(0, delayMs);
}

std::vector<std::string> ScriptedNewsServer::Commands() const {
    std::lock_guard lock(d->mutex);
    return d->commands;
}

std::vector<std::string> ScriptedNewsServer::PostedArticles() const {
    std::lock_guard lock(d->mutex);
    return d->posted;
}

int ScriptedNewsServer::Connections() const {
    std::lock_guard lock(d->mutex);
    return d->connections;
}

// Converts to CR LF, doubles a dot at the start of any line and appends the terminating dot line,
// so ".x\n" becomes "..x\r\n.\r\n" and empty text becomes just ".\r\n".
std::string ScriptedNewsServer::DataBlock(const std::string& text) {
    const std::string lines = ToCrLf(text);
    std::string block;
    block.reserve(lines.size() + 16);
    bool lineStart = true;
    for (const char c : lines) {
        if (lineStart && c == '.')
            block += '.';
        block += c;
        lineStart = c == '\n';
    }
    return block + ".\r\n";
}
