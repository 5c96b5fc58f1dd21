// The documents the news client control receives and sends: an article's
// header lines and the document's progress and data. Apart from the control
// itself, so the wire layer can use them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Document states.
enum TDocState : std::int16_t {
    docBegin = 1,
    docHeaders = 2,
    docData = 3,
    docError = 4,
    docEnd = 5,
};

// A call the control rejects (not connected, busy, bad argument).
struct EControlError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TDocHeader {
    std::string Name;
    std::string Value;
};

// An article's header lines, in order; names match without regard to case.
class TDocHeaders {
public:
    void Clear();
    void Add(const std::string& name, const std::string& value);
    // The first header of that name; throws EControlError when there is none.
    const TDocHeader& Item(const std::string& name) const;
    const TDocHeader* Find(const std::string& name) const;
    std::size_t Count() const { return headers_.size(); }
    const TDocHeader& At(std::size_t i) const { return headers_[i]; }
    const std::vector<TDocHeader>& All() const { return headers_; }
    // A folded header line's continuation joins the last header's value.
    void AppendToLast(const std::string& continuation);

private:
    std::vector<TDocHeader> headers_;
};

// A document being received (DocOutput) or sent (DocInput).
class TDocument {
public:
    std::int16_t State = 0;
    double BytesTransferred = 0;
    double BytesTotal = 0;
    TDocHeaders& Headers() { return headers_; }
    const TDocHeaders& Headers() const { return headers_; }
    // The type code GetData takes for the data as text, the only type the
    // control hands out.
    static constexpr int TextData = 8;
    // The chunk of data this event carries.
    void GetData(std::string& data, int type = TextData) const;

    // The data of a docData event. A handler may take it (swap it with a
    // buffer of its own); the control keeps what is left for the next chunk.
    std::string Chunk;

private:
    TDocHeaders headers_;
};
