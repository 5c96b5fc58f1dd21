// One document (an article or a list) as it arrives, line by line: its
// headers, its text gathered into chunks for the program, its byte count
// against the limit, and the dropping of what comes beyond. Each line is
// answered with what the conversation does next.
#pragma once

#include "nntp_wire.h"
#include "tdocument.h"

#include <functional>
#include <string>
#include <string_view>

namespace nntp {

class DocumentReception {
public:
    // Raised with the document's new State.
    std::function<void(TDocument&)> OnEvent;

    // The most bytes an article (headers and text) and a list may have.
    void SetLimits(std::size_t articleBytes, std::size_t listBytes);
    std::size_t Limit(bool article) const { return article ? articleLimit_ : listLimit_; }

    TDocument& Document() { return document_; }
    bool Receiving() const { return receiving_; }

    // docBegin. An article starts with its headers, a list with its text.
    void Begin(bool article);
    enum class Line {
        More,     // the document goes on
        End,      // it ended (docEnd was raised)
        TooLarge, // it ended beyond its limit: nothing of it was delivered
        Endless,  // it goes on beyond twice its limit: give up the connection
    };
    // One line of the document, as the server sent it (stuffed), without
    // its line end; "." ends it.
    Line Take(std::string_view line);
    // Hands the text gathered so far to the program (docData).
    void Deliver();
    // The operation failed: docError and docEnd, whatever had arrived.
    void Fail();
    // The operation is over: nothing more belongs to this document.
    void Stop();
    void ClearPending() { pending_.clear(); }

private:
    void Raise(std::int16_t state);
    bool Count(std::size_t length);
    void End();

    TDocument document_;
    std::size_t articleLimit_ = DefaultArticleLimit;
    std::size_t listLimit_ = DefaultListLimit;
    bool receiving_ = false; // between docBegin and docEnd
    bool article_ = false;
    bool inHeaders_ = false;
    std::size_t bytes_ = 0;   // of the document now arriving
    bool discarding_ = false; // it is over its limit; the rest is dropped
    std::string pending_;     // text not yet delivered
};

} // namespace nntp
