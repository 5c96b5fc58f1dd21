#include "qwk_format/toreader_ext.h"

#include "qwk_format/packet_control_files.h"

namespace qwk {

std::string ToReaderText(const NewsGroupTable& table, mime::PacketCharset charset) {
    const std::string flags = charset == mime::PacketCharset::Cp437 ? "aO" : "aOU";
    std::string text;
    for (const NewsGroupRecord* group : PacketConferences(table))
        text.append("AREA ")
            .append(std::to_string(group->Conference))
            .append(" ")
            .append(flags)
            .append("\r\n");
    return text;
}

} // namespace qwk
