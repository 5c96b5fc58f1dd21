/*
 * Keeps the main window's position, size, maximized state and column widths as blank-separated
 * numbers under [Window] in the ini file. Reading gives nothing unless Position holds exactly four
 * whole numbers with a positive width and height.
 */
#include "window_placement.h"

#include "profile.h"

#include <charconv>
#include <sstream>

namespace {
constexpr const char* Section = "Window";
constexpr const char* KeyPosition = "Position";
constexpr const char* KeyMaximized = "Maximized";
constexpr const char* KeyColumnWidths = "Column Widths";

// Whole numbers separated by blanks; nothing when any of them is not one.
std::optional<std::vector<int>> Numbers(const std::string& text) {
    std::vector<int> numbers;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        int value = 0;
        // from_chars must use the whole word, so "12px", "1.5" or a number too big for int makes
        // the whole text unreadable; empty text gives an empty vector, not nothing.
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (error != std::errc() || end != word.data() + word.size())
            return std::nullopt;
        numbers.push_back(value);
    }
    return numbers;
}

// The inverse of Numbers: {10, 20} becomes "10 20".
std::string Joined(const std::vector<int>& numbers) {
    std::string text;
    for (const int n : numbers) {
        if (!text.empty())
            text += ' ';
        text += std::to_string(n);
    }
    return text;
}
} // namespace

std::optional<WindowPlacement> ReadWindowPlacement(const std::string& iniPath) {
    const auto position = Numbers(GetPrivateProfileString(Section, KeyPosition, "", iniPath));
    // An empty or missing Position gives zero numbers and fails here, as do "0 0 800 0" and "0 0
    // 800".
    if (!position || position->size() != 4 || (*position)[2] <= 0 || (*position)[3] <= 0)
        return std::nullopt;
    WindowPlacement placement;
    placement.Left = (*position)[0];
    placement.Top = (*position)[1];
    placement.Width = (*position)[2];
    placement.Height = (*position)[3];
    // Any text other than exactly "1" reads as not maximized.
    placement.Maximized = GetPrivateProfileString(Section, KeyMaximized, "0", iniPath) == "1";
    // Unreadable widths leave ColumnWidths as the placement's default; an empty key gives an empty
    // list.
    if (const auto widths = Numbers(GetPrivateProfileString(Section, KeyColumnWidths, "", iniPath)))
        placement.ColumnWidths = *widths;
    return placement;
}

bool WriteWindowPlacement(const WindowPlacement& placement, const std::string& iniPath) {
    // The && stops at the first failed write, so the keys after it are not written and false is
    // returned.
    return WritePrivateProfileString(
               Section, KeyPosition,
               Joined({placement.Left, placement.Top, placement.Width, placement.Height}),
               iniPath) &&
           WritePrivateProfileString(Section, KeyMaximized, placement.Maximized ? "1" : "0",
                                     iniPath) &&
           WritePrivateProfileString(Section, KeyColumnWidths, Joined(placement.ColumnWidths),
                                     iniPath);
}
