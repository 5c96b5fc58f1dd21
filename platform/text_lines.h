// The lines of a text, for a range-for: each line's text without its line
// end, and the line end itself. A line ends at LF, a CR right before it
// belonging to the line end; a last line without LF counts too, a CR at the
// very end of the text being its line end then. A text that ends with its
// line end has no empty line after it, and an empty text has no lines.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

struct TextLine {
    std::string_view text;
    std::string_view end; // "\r\n", "\n", "\r" (only at the end of the text) or ""
};

class TextLines {
public:
    explicit TextLines(std::string_view text) : text_(text) {}

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TextLine;
        using difference_type = std::ptrdiff_t;
        using pointer = const TextLine*;
        using reference = const TextLine&;

        iterator() = default;
        iterator(std::string_view text, std::size_t start) : text_(text), start_(start) { Take(); }
        reference operator*() const { return line_; }
        pointer operator->() const { return &line_; }
        iterator& operator++() {
            start_ = next_;
            Take();
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator& other) const { return start_ == other.start_; }

    private:
        void Take() {
            if (start_ >= text_.size()) {
                start_ = next_ = text_.size();
                line_ = {};
                return;
            }
            std::size_t newline = text_.find('\n', start_);
            next_ = newline == std::string_view::npos ? text_.size() : newline + 1;
            if (newline == std::string_view::npos)
                newline = text_.size();
            std::size_t textEnd = newline;
            if (textEnd > start_ && text_[textEnd - 1] == '\r')
                --textEnd;
            line_ = {text_.substr(start_, textEnd - start_),
                     text_.substr(textEnd, next_ - textEnd)};
        }

        std::string_view text_;
        std::size_t start_ = 0;
        std::size_t next_ = 0;
        TextLine line_;
    };

    iterator begin() const { return iterator(text_, 0); }
    iterator end() const { return iterator(text_, text_.size()); }

private:
    std::string_view text_;
};
