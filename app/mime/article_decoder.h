// A Usenet article as text a reader can show: encoded headers decoded,
// transfer encodings undone, the text picked out of a MIME article
// and every character set read into UTF-8. packet_charset.h takes the result
// on into the packet's set.
#pragma once

#include "mime/packet_charset.h"
#include "nntp_control/tdocument.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mime {

// One header field as received, folded lines already joined: as the news
// client control hands it over, so an article's headers are decoded where
// they arrived.
using HeaderField = TDocHeader;

struct DecodedArticle {
    std::string From;    // UTF-8, encoded words decoded
    std::string Subject; // UTF-8, encoded words decoded
    std::string Body;    // UTF-8 text, lines ended by CR LF
};

// headers: the article's header fields in order; body: its body as received,
// CR LF lines, dot-unstuffing already done.
//
// Most of Usenet is plain text: without MIME, or with MIME that only names
// text/plain and a charset. Such a body never goes through the MIME parser,
// nor does From or Subject without "=?"; an ASCII body comes back byte for
// byte, line ends included.
//
// Otherwise: multipart/alternative gives its text/plain part; other
// multipart types give every inline text/plain part in order and one line
// "[Attachment: name, type, size, not included]" for each other part; an
// article with no text/plain but HTML gives the HTML's text; format=flowed
// lines are joined. A part whose Content-Type is invalid or of no known type
// is text when it looks like text; a base64 label on plain text is ignored;
// a forwarded article (message/rfc822, a digest's entries) is shown inline
// after a line "----- Forwarded message -----" and its From, Date and
// Subject. Text in an unknown or wrong character set is UTF-8 where it is
// valid UTF-8 and Windows-1252 elsewhere; 8-bit text that declares no set is
// UTF-8 where valid, else what a charset detector finds, else Windows-1252.
// Raw 8-bit From and Subject text is read in the body's declared charset.
// Lines longer than lineWidth columns are wrapped (WrapLongLines).
// Nothing is thrown; a non-empty article never gives an empty body.
DecodedArticle DecodeArticle(const std::vector<HeaderField>& headers, std::string_view body,
                             std::size_t lineWidth = DefaultLineWidth);

// An RFC 5322 Date value (obsolete zones such as GMT included) as
// yyyyMMddhhmmss and the zone as +hhmm or -hhmm, in the article's own zone;
// empty when it cannot be read.
std::string DateStamp(const std::string& dateHeader);

} // namespace mime
