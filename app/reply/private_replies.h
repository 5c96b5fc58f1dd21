// Replies the reader marked private (a status byte for private mail, a
// comment to the sysop or a password-protected message) are meant for one
// person, not a newsgroup. They are never posted: each is appended to an mbox
// file in the Work Directory, which a mail program opens and sends from.
#pragma once

#include "result.h"

#include <QDateTime>

#include <string>

struct ReplyArticle;

// True for the status bytes of private, sysop-comment and password-protected
// messages; ' ' and '-' are public, and so is anything unknown.
bool IsPrivateReplyStatus(char status);

// The file private replies are set aside in.
std::string PrivateRepliesPath(const std::string& workDirectory);

// What a set-aside message carries besides the article.
struct PrivateReplyAddress {
    std::string To;        // the reader's To field, in UTF-8
    std::string Newsgroup; // where it would have gone; empty when unknown
    int Conference = 0;
};

// Appends the reply as one mbox message (lines beginning with "From " quoted
// with ">") and flushes it to disk; the file is created for the user alone.
Result<> SetAsidePrivateReply(const std::string& mboxPath, const ReplyArticle& reply,
                              const PrivateReplyAddress& address, const QDateTime& now);
