// The program's article decoder and quoted-printable encoder: calls into
// their library, loaded on the first call and kept for the life of the
// process. Tests and the window library link the functions themselves.
#include "dynamic_library.h"
#include "mime/body_encoding.h"
#include "mime/mime_module.h"

#include <stdexcept>

namespace mime {
namespace {

const ModuleFunctions& Module() {
    static const ModuleFunctions* const functions = [] {
        DynamicLibrary library;
        using Entry = const ModuleFunctions* (*)();
        const auto entry =
            reinterpret_cast<Entry>(library.LoadEntry(ModuleFileName, ModuleEntryName));
        if (entry == nullptr)
            throw std::runtime_error(std::string("The MIME library ") + ModuleFileName +
                                     " cannot be loaded: " + library.LastError());
        return entry();
    }();
    return *functions;
}

} // namespace

DecodedArticle DecodeArticle(const std::vector<HeaderField>& headers, std::string_view body,
                             std::size_t lineWidth) {
    return Module().DecodeArticle(headers, body, lineWidth);
}

std::string DateStamp(const std::string& dateHeader) {
    return Module().DateStamp(dateHeader);
}

std::string EncodeQuotedPrintable(std::string_view text) {
    return Module().EncodeQuotedPrintable(text);
}

} // namespace mime
