/*
 * Holds the retrieval run's decisions that need no server: where a group's fetching starts,
 * whether an article counts as the user's own, and how an article's text is cut into QWK messages.
 * SplitIntoMessages reads the text line by line, wraps each line and hands finished messages to
 * the caller's emit callback, reusing the caller's scratch buffer.
 */
#include "qwk/retrieval_rules.h"

#include "ascii.h"
#include "qwk_format/qwk_header.h"
#include "vxutil.h"

#include <algorithm>

namespace qwk {
namespace {

// Drops CR, tabs, NULs and spaces alike, so CR LF endings leave no trace.
void RemoveTrailingControlAndSpace(std::string& line) {
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32)
        line.pop_back();
}

} // namespace

std::int64_t FirstArticleToFetch(std::int32_t first, std::int32_t last, std::int32_t lastRead) {
    // Example: last 500, LastRead -10 gives 500 - 10 + 1 = 491; LastRead 7 gives 8; either is
    // raised to first when below it.
    const std::int64_t afterRead = lastRead >= 0 ? std::int64_t{lastRead} + 1
                                                 : std::int64_t{last} + std::int64_t{lastRead} + 1;
    return std::max<std::int64_t>(first, afterRead);
}

bool IsOwnArticle(const std::string& organizationHeader, const std::string& organizationSetting) {
    if (organizationSetting.empty())
        return false;
    return ascii::Upper(organizationHeader) == ascii::Upper(organizationSetting);
}

void SplitIntoMessages(const std::string& articleText, std::int32_t linesPerMessage,
                       std::string& scratch,
                       const std::function<void(std::string_view lines, bool moreFollows)>& emit,
                       char lineEnd) {
    // The line reader below stops at a NUL; the text after one is still text.
    std::string withoutNul;
    // The copy is made only when a NUL is present, so most articles are read in place.
    const char* cursor = articleText.c_str();
    if (articleText.find('\0') != std::string::npos) {
        withoutNul = articleText;
        std::erase(withoutNul, '\0');
        cursor = withoutNul.c_str();
    }
    scratch.clear();
    std::int32_t lineCount = 0;
    bool emitted = false;
    while (*cursor != '\0') {
        std::string line = VxGetNextLine(cursor);
        RemoveTrailingControlAndSpace(line);
        std::string_view rest(line);
        do {
            // The back-off requires cut > 1, so each piece keeps at least one byte and the loop
            // always advances; an empty line runs once and adds only lineEnd.
            std::size_t cut = std::min(rest.size(), MaxMessageLine);
            // Not inside a UTF-8 character: back off over its continuation
            // bytes (in a single-byte set that only shortens the line).
            for (int i = 0; i < 3 && cut < rest.size() && cut > 1 &&
                            (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80;
                 ++i)
                --cut;
            const std::string_view piece = rest.substr(0, cut);
            rest.remove_prefix(piece.size());
            scratch.append(piece).push_back(lineEnd);
            // lineCount starts at 1 here, so a limit of 0 or less never matches and only the size
            // check cuts.
            if (++lineCount == linesPerMessage || scratch.size() >= MaxMessageText) {
                emitted = true;
                emit(scratch, !rest.empty() || *cursor != '\0');
                scratch.clear();
                lineCount = 0;
            }
        } while (!rest.empty());
    }
    // Emits the leftover lines, or one empty message when the text produced no lines.
    if (lineCount > 0 || !emitted)
        emit(scratch, false);
}

} // namespace qwk
