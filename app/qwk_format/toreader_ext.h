// TOREADER.EXT: what the packet tells a reader beyond QWK. Its presence
// switches a reader to the extended format (whole To, From and Subject from
// the kludge lines at the top of each message's text).
//
// Text, lines ended by CR LF. One line per conference of the packet:
//   AREA <conference> <flags>
// flags, run together: "a" the user takes every message of the area
// (subscribed), "O" public messages only, and "U" a Usenet newsgroup.
#pragma once

#include "core/newsgroup_table.h"
#include "mime/packet_charset.h"

#include <string>

namespace qwk {

inline constexpr const char* ToReaderFileName = "TOREADER.EXT";

// The conferences are CONTROL.DAT's (ControlDatText). "U" makes a reader
// take the text as Latin-1 unless a charset kludge says otherwise, so a
// code page 437 packet leaves it out.
std::string ToReaderText(const NewsGroupTable& table, mime::PacketCharset charset);

} // namespace qwk
