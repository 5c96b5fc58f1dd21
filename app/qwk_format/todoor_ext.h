// TODOOR.EXT: what an extended reader asks of us beside its replies, and the
// control messages a plain reader sends for the same (DOOR.ID offers them).
//
// TODOOR.EXT is text, one request a line (CR LF or LF); we act on:
//   AREA <conference> D        drop the conference
//   AREA <conference> <flags>  any other flags (a, p, x, g...): add it
//   RESET <conference> <n>     move its read pointer: n the last article
//                              taken, -n the newest n articles next time
// Other lines (file requests, settings) are not ours and are skipped.
//
// A control message is a reply addressed to ControlName whose subject is
// "ADD" or "DROP"; it asks that for the conference it was written in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qwk {

inline constexpr const char* ToDoorFileName = "TODOOR.EXT";
// The name DOOR.ID gives readers to address control messages to.
inline constexpr const char* ControlName = "ZANDREL";

struct ConferenceRequest {
    enum class Kind { Add, Drop, Reset };
    Kind What = Kind::Add;
    std::uint16_t Conference = 0;
    std::int32_t Pointer = 0; // Reset only

    bool operator==(const ConferenceRequest&) const = default;
};

std::vector<ConferenceRequest> ParseToDoor(std::string_view text);

// The request a reply makes when it is a control message; none otherwise.
// to and subject: the reply's fields, trimmed.
std::optional<ConferenceRequest>
ControlMessageRequest(std::string_view to, std::string_view subject, std::uint16_t conference);

} // namespace qwk
