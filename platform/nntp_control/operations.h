// The operations of the news client control as its state machine reads
// them: each command, the reply it awaits and what follows that reply.
#pragma once

#include <string_view>

namespace nntp::conversation {

// What the next event from the network means.
enum class Awaiting {
    Nothing,
    HostLookup,
    StreamConnect,
    TlsHandshake,
    Greeting,
    ModeReaderReply,
    StartTlsReply,
    CapabilitiesReply, // the status line answering CAPABILITIES
    CapabilitiesList,  // its lines, up to the dot
    CommandReply,      // the status line answering the operation's command
    Document,          // the lines of a list or an article, up to the dot
    PostedReply,       // the status line after the article was sent
    AuthUserReply,
    AuthPassReply,
    CompressReply, // COMPRESS DEFLATE's status line
    QuitReply,
};

// What follows the reply that lets an operation go on.
enum class Text {
    None,      // nothing: the status line is the answer
    ListLines, // a list, line by line, up to the dot
    Article,   // an article's headers, an empty line and its body, up to the dot
    Posting,   // nothing yet: the server waits for our article
};

// An operation as the state machine reads it.
struct Operation {
    std::string_view command; // its arguments follow it
    Awaiting reply;           // what the reply to the command is awaited as
    int success;              // the code of a CommandReply that lets it go on
    Text text;

    bool ReceivesDocument() const { return text == Text::ListLines || text == Text::Article; }
};

// Every operation, described once. Connecting (its command goes after the
// greeting) and signing off judge their replies in states of their own.
// Inline, so that each is one object in every source: operations are told
// apart by address.
namespace ops {
inline constexpr Operation Idle{{}, Awaiting::Nothing, 0, Text::None};
inline constexpr Operation Connect{"MODE READER", Awaiting::ModeReaderReply, 0, Text::None};
inline constexpr Operation SignOff{"QUIT", Awaiting::QuitReply, 0, Text::None};
inline constexpr Operation ListGroups{"LIST", Awaiting::CommandReply, 215, Text::ListLines};
inline constexpr Operation ListNewGroups{"NEWGROUPS", Awaiting::CommandReply, 231, Text::ListLines};
inline constexpr Operation SelectGroup{"GROUP", Awaiting::CommandReply, 211, Text::None};
inline constexpr Operation GetArticle{"ARTICLE", Awaiting::CommandReply, 220, Text::Article};
inline constexpr Operation StatArticle{"STAT", Awaiting::CommandReply, 223, Text::None};
inline constexpr Operation ListArticleNumbers{"LISTGROUP", Awaiting::CommandReply, 211,
                                              Text::ListLines};
// The overview of a range of the selected group (RFC 3977 section 8.3);
// XOVER is its name on servers older than that.
inline constexpr Operation Overview{"OVER", Awaiting::CommandReply, 224, Text::ListLines};
inline constexpr Operation OldOverview{"XOVER", Awaiting::CommandReply, 224, Text::ListLines};
inline constexpr Operation SendDocument{"POST", Awaiting::CommandReply, 340, Text::Posting};
} // namespace ops

} // namespace nntp::conversation
