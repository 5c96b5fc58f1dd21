// Where the line iterator cuts a text: its callers rely on these rules for
// the last line and for a CR that ends no line.
#include "text_lines.h"

#include <gtest/gtest.h>

#include <string>

TEST(TextLines, CutsAtLfWithTheCrBeforeItAndKeepsAnUnendedLastLine) {
    struct Case {
        std::string text;
        std::string lines; // each line as text|end;
    };
    const Case cases[] = {
        {"", ""},
        {"\n", "|\\n;"},
        {"a\r\nb\nc", "a|\\r\\n;b|\\n;c|;"},
        {"a\r\n\r\n", "a|\\r\\n;|\\r\\n;"},
        {"a\rb\r", "a\rb|\\r;"},
        {"\r", "|\\r;"},
        {"a\r\r\n", "a\r|\\r\\n;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string lines;
        for (const TextLine& line : TextLines(c.text)) {
            std::string end;
            for (char ch : line.end)
                end += ch == '\r' ? "\\r" : "\\n";
            lines += std::string(line.text) + "|" + end + ";";
        }
        EXPECT_EQ(lines, c.lines);
    }
}
