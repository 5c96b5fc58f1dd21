// A reader's HEADERS.DAT and TODOOR.EXT, as they come in a reply packet.
// HEADERS.DAT read and written again must read back the same, so that a kept
// reply keeps its section whole; a request always names a conference that
// fits a QWK header block.
#include "fuzz_check.h"
#include "qwk_format/headers_dat.h"
#include "qwk_format/todoor_ext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = FuzzBytes(data, size);
    const std::vector<qwk::HeadersSection> sections = qwk::ParseHeadersDat(text);
    FUZZ_CHECK(qwk::ParseHeadersDat(qwk::HeadersDatText(sections)) == sections);
    for (const qwk::ConferenceRequest& request : qwk::ParseToDoor(text))
        FUZZ_CHECK(request.What == qwk::ConferenceRequest::Kind::Reset || request.Pointer == 0);
    return 0;
}
