// The article decoder and the quoted-printable encoder are the program's only
// users of GMime, which with the libraries it brings takes longer to load than
// the rest of a batch run's start. The program has them in a library of its
// own, loaded when it first decodes or encodes; this is what the two share.
#pragma once

#include "mime/article_decoder.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mime {

inline constexpr const char* ModuleFileName = "libzandrel-mime.so";
inline constexpr const char* ModuleEntryName = "ZandrelMimeFunctions";

struct ModuleFunctions {
    DecodedArticle (*DecodeArticle)(const std::vector<HeaderField>& headers, std::string_view body,
                                    std::size_t lineWidth);
    std::string (*DateStamp)(const std::string& dateHeader);
    std::string (*EncodeQuotedPrintable)(std::string_view text);
};

} // namespace mime
