#include "reply/private_replies.h"

#include "atomic_file.h"
#include "mime/header_encoding.h"
#include "reply/article_headers.h"
#include "vxutil.h"

#include <QLocale>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

bool IsPrivateReplyStatus(char status) {
    // '+' '*' private, '~' '`' to the sysop, '%' '^' '!' '#' '$' passwords.
    return std::string_view("+*~`%^!#$").find(status) != std::string_view::npos;
}

std::string PrivateRepliesPath(const std::string& workDirectory) {
    return VxSlashIt(workDirectory) + "private-replies.mbox";
}

namespace {

// mboxrd: a line that would read as a message separator gets one more ">".
bool NeedsQuoting(std::string_view line) {
    const auto start = line.find_first_not_of('>');
    return start != std::string_view::npos && line.substr(start).rfind("From ", 0) == 0;
}

std::string MboxMessage(const ReplyArticle& reply, const PrivateReplyAddress& address,
                        const QDateTime& now) {
    const QLocale c = QLocale::c();
    const QDateTime utc = now.toUTC();
    std::string text = "From zandrel " +
                       c.toString(utc, QStringLiteral("ddd MMM d hh:mm:ss yyyy")).toStdString() +
                       "\n";
    text += "From: " + mime::EncodeHeaderText(reply.Sender, 4) + "\n";
    if (!address.To.empty())
        text += "To: " + mime::EncodeHeaderText(address.To, 2) + "\n";
    text += "Subject: " + mime::EncodeHeaderText(reply.Subject, 7) + "\n";
    text += "Date: " + now.toString(Qt::RFC2822Date).toStdString() + "\n";
    text += "X-Zandrel-Conference: " + std::to_string(address.Conference) +
            (address.Newsgroup.empty() ? std::string() : " (" + address.Newsgroup + ")") + "\n";
    if (!reply.References.empty())
        text += "References: " + reply.References + "\n";
    text += "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
            "Content-Transfer-Encoding: 8bit\n\n";
    std::string_view body = reply.Body;
    while (!body.empty()) {
        const auto end = body.find('\n');
        std::string_view line = body.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (NeedsQuoting(line))
            text += '>';
        text.append(line).append("\n");
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    }
    return text + "\n";
}

} // namespace

Result<> SetAsidePrivateReply(const std::string& mboxPath, const ReplyArticle& reply,
                              const PrivateReplyAddress& address, const QDateTime& now) {
    const auto failed = [&] {
        return Failure("Unable to set a private reply aside in " + mboxPath + ": " +
                       std::strerror(errno));
    };
    const int fd = ::open(mboxPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed();
    const std::string text = MboxMessage(reply, address, now);
    if (!WriteAll(fd, text) || ::fsync(fd) != 0) {
        const auto failure = failed();
        ::close(fd);
        return failure;
    }
    ::close(fd);
    SyncDirectoryOf(mboxPath);
    return {};
}
