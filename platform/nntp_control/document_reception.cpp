#include "document_reception.h"

#include <algorithm>

namespace nntp {

namespace {

// Documents reach the program in pieces of about this size, so a long list
// shows progress and no piece is copied more than once.
constexpr std::size_t DocumentChunk = 64 * 1024;

} // namespace

void DocumentReception::SetLimits(std::size_t articleBytes, std::size_t listBytes) {
    articleLimit_ = std::max<std::size_t>(1, articleBytes);
    listLimit_ = std::max<std::size_t>(1, listBytes);
}

void DocumentReception::Raise(std::int16_t state) {
    document_.State = state;
    if (OnEvent)
        OnEvent(document_);
}

void DocumentReception::Begin(bool article) {
    receiving_ = true;
    article_ = article;
    inHeaders_ = article;
    bytes_ = 0;
    discarding_ = false;
    pending_.clear();
    document_.Headers().Clear();
    document_.Chunk.clear();
    document_.BytesTransferred = 0;
    document_.BytesTotal = 0;
    Raise(docBegin);
}

DocumentReception::Line DocumentReception::Take(std::string_view line) {
    if (line == ".") {
        if (discarding_)
            return Line::TooLarge;
        if (inHeaders_)
            Raise(docHeaders);
        End();
        return Line::End;
    }
    if (!Count(line.size()))
        return discarding_ && bytes_ - Limit(article_) > Limit(article_) ? Line::Endless
                                                                         : Line::More;
    if (inHeaders_) {
        if (line.empty()) {
            Raise(docHeaders);
            inHeaders_ = false;
        } else {
            TakeHeaderLine(document_.Headers(), Unstuffed(line));
        }
        return Line::More;
    }
    line = Unstuffed(line);
    pending_.append(line.data(), line.size());
    pending_ += "\r\n";
    if (pending_.size() >= DocumentChunk)
        Deliver();
    return Line::More;
}

// False when the line is to be dropped: the document has outgrown its limit.
// Lines are still read to the end, so the next reply is the next command's,
// but only up to as much again; a document that goes on beyond that (an
// endless article) costs the connection.
bool DocumentReception::Count(std::size_t length) {
    bytes_ += length + 2;
    const std::size_t limit = Limit(article_);
    if (bytes_ <= limit)
        return true;
    if (!discarding_) {
        discarding_ = true;
        pending_.clear();
        document_.Headers().Clear();
    }
    return false;
}

void DocumentReception::Deliver() {
    if (!receiving_ || pending_.empty())
        return;
    document_.BytesTransferred += static_cast<double>(pending_.size());
    // Handed over, and taken back for the next chunk. (A swap here draws
    // a false -Wrestrict from GCC 12 at -O3.)
    document_.Chunk = std::move(pending_);
    Raise(docData);
    pending_ = std::move(document_.Chunk);
    pending_.clear();
    document_.Chunk.clear();
}

void DocumentReception::End() {
    Deliver();
    receiving_ = false;
    Raise(docEnd);
}

void DocumentReception::Fail() {
    receiving_ = false;
    pending_.clear();
    document_.Chunk.clear();
    Raise(docError);
    Raise(docEnd);
}

void DocumentReception::Stop() {
    receiving_ = false;
    discarding_ = false;
}

} // namespace nntp
