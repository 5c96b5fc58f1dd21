#include "qwk_format/todoor_ext.h"

#include "ascii.h"

#include <sstream>

namespace qwk {

std::vector<ConferenceRequest> ParseToDoor(std::string_view text) {
    std::vector<ConferenceRequest> requests;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string keyword, argument, rest;
        long conference = -1;
        if (!(fields >> keyword >> conference >> argument) || (fields >> rest) || conference < 0 ||
            conference > 65535)
            continue;
        ConferenceRequest request;
        request.Conference = static_cast<std::uint16_t>(conference);
        if (ascii::EqualIgnoringCase(keyword, "AREA")) {
            request.What = argument.find('D') != std::string::npos ? ConferenceRequest::Kind::Drop
                                                                   : ConferenceRequest::Kind::Add;
        } else if (ascii::EqualIgnoringCase(keyword, "RESET")) {
            std::istringstream number(argument);
            long pointer = 0;
            if (!(number >> pointer) || !number.eof() || pointer < -2147483647L ||
                pointer > 2147483647L)
                continue;
            request.What = ConferenceRequest::Kind::Reset;
            request.Pointer = static_cast<std::int32_t>(pointer);
        } else {
            continue;
        }
        requests.push_back(request);
    }
    return requests;
}

std::optional<ConferenceRequest>
ControlMessageRequest(std::string_view to, std::string_view subject, std::uint16_t conference) {
    if (!ascii::EqualIgnoringCase(ascii::Trimmed(to), ControlName))
        return std::nullopt;
    const std::string_view command = ascii::Trimmed(subject);
    if (ascii::EqualIgnoringCase(command, "ADD"))
        return ConferenceRequest{ConferenceRequest::Kind::Add, conference, 0};
    if (ascii::EqualIgnoringCase(command, "DROP"))
        return ConferenceRequest{ConferenceRequest::Kind::Drop, conference, 0};
    return std::nullopt;
}

} // namespace qwk
