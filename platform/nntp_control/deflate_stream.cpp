#include "deflate_stream.h"

#include <QObject>
#include <QTimer>

#include <zlib.h>

#include <algorithm>

struct DeflateStream::Impl {
    DeflateStream* q;
    std::unique_ptr<ByteStream> inner;
    QObject* context;
    z_stream deflater{};
    z_stream inflater{};
    bool zlibReady = false;
    // Compressed bytes read and not yet inflated, and inflated bytes not yet
    // handed up (an inflated read may be several chunks).
    std::string compressed;
    std::string inflated;
    std::size_t inflatedTaken = 0;
    bool closedBehind = false; // the inner stream ended; report it once drained
    std::string closedWhy;
    ByteStream::ReceiveResult closedResult = ByteStream::ReceiveResult::Closed;
    bool paused = false;
    bool corrupt = false;
    // SendQueued's compressed sizes against the plain sizes the owner gave,
    // so OnWritten counts what the owner sent.
    struct Queued {
        std::size_t compressedLeft;
        std::size_t plain;
    };
    std::deque<Queued> queued;

    Impl(DeflateStream* owner, std::unique_ptr<ByteStream> given, QObject* parent)
        : q(owner), inner(std::move(given)), context(new QObject(parent)) {
        zlibReady = deflateInit2(&deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8,
                                 Z_DEFAULT_STRATEGY) == Z_OK;
        zlibReady = inflateInit2(&inflater, -15) == Z_OK && zlibReady;
    }
    ~Impl() {
        deflateEnd(&deflater);
        inflateEnd(&inflater);
        delete context;
    }

    std::string Deflate(const char* data, std::size_t size) {
        std::string out;
        deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        deflater.avail_in = static_cast<uInt>(size);
        do {
            const std::size_t before = out.size();
            out.resize(before + size + 64);
            deflater.next_out = reinterpret_cast<Bytef*>(out.data() + before);
            deflater.avail_out = static_cast<uInt>(size + 64);
            deflate(&deflater, Z_SYNC_FLUSH);
            out.resize(out.size() - deflater.avail_out);
        } while (deflater.avail_out == 0);
        return out;
    }

    // Inflates what is pending; false with why when the data is corrupt.
    bool Inflate(std::string& why) {
        if (compressed.empty())
            return true;
        if (inflatedTaken > 0) {
            inflated.erase(0, inflatedTaken);
            inflatedTaken = 0;
        }
        inflater.next_in = reinterpret_cast<Bytef*>(compressed.data());
        inflater.avail_in = static_cast<uInt>(compressed.size());
        // Output that filled the buffer may leave more inside zlib.
        while (inflater.avail_in > 0 || inflater.avail_out == 0) {
            const std::size_t before = inflated.size();
            inflated.resize(before + ByteStream::ReceiveChunk);
            inflater.next_out = reinterpret_cast<Bytef*>(inflated.data() + before);
            inflater.avail_out = static_cast<uInt>(ByteStream::ReceiveChunk);
            const int status = inflate(&inflater, Z_SYNC_FLUSH);
            inflated.resize(inflated.size() - inflater.avail_out);
            if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR)) {
                why = "The server's compressed data is corrupt (" +
                      std::string(inflater.msg ? inflater.msg : "deflate stream ended") + ")";
                return false;
            }
            if (status == Z_BUF_ERROR)
                break;
        }
        compressed.clear();
        return true;
    }

    // What is inflated and not handed up calls for another read, which the
    // inner stream will not announce.
    void AnnounceLeftover() {
        if (paused || inflated.size() == inflatedTaken)
            return;
        QTimer::singleShot(0, context, [this] {
            if (!paused && inflated.size() > inflatedTaken && q->OnReadable)
                q->OnReadable();
        });
    }
};

DeflateStream::DeflateStream(std::unique_ptr<ByteStream> inner, std::string arrivedAhead,
                             QObject* parent)
    : d(std::make_unique<Impl>(this, std::move(inner), parent)) {
    d->compressed = std::move(arrivedAhead);
    ByteStream& in = *d->inner;
    in.OnConnected = [this] {
        if (OnConnected)
            OnConnected();
    };
    in.OnReadable = [this] {
        if (OnReadable)
            OnReadable();
    };
    in.OnWritten = [this](std::size_t count) {
        std::size_t plain = 0;
        while (count > 0 && !d->queued.empty()) {
            Impl::Queued& front = d->queued.front();
            const std::size_t n = std::min(count, front.compressedLeft);
            front.compressedLeft -= n;
            count -= n;
            if (front.compressedLeft == 0) {
                plain += front.plain;
                d->queued.pop_front();
            }
        }
        if (plain > 0 && OnWritten)
            OnWritten(plain);
    };
    in.OnFailed = [this](const std::string& why) {
        if (OnFailed)
            OnFailed(why);
    };
    in.OnEncrypted = nullptr;
    in.OnCertificateRefused = nullptr;
    if (!d->compressed.empty())
        QTimer::singleShot(0, d->context, [this] {
            if (OnReadable)
                OnReadable();
        });
}

DeflateStream::~DeflateStream() = default;

void DeflateStream::ConnectTo(const QHostAddress& address, std::uint16_t port) {
    d->inner->ConnectTo(address, port);
}

bool DeflateStream::Connected() const {
    return d->inner->Connected();
}

bool DeflateStream::Open() const {
    return d->inner->Open();
}

ByteStream::ReceiveResult DeflateStream::Receive(std::string& into, std::string& why) {
    if (!d->zlibReady) {
        why = "The compression library cannot start";
        Close();
        return ReceiveResult::Failed;
    }
    // A read of the inner stream may hold only part of a deflate block.
    while (d->inflated.size() == d->inflatedTaken && !d->closedBehind) {
        std::string raw;
        const ReceiveResult result = d->inner->Receive(raw, why);
        if (result == ReceiveResult::NothingYet && d->compressed.empty())
            break;
        d->compressed += raw;
        if (result == ReceiveResult::Closed || result == ReceiveResult::Failed) {
            d->closedBehind = true;
            d->closedWhy = why;
            d->closedResult = result;
        }
        if (!d->Inflate(why)) {
            d->corrupt = true;
            Close();
            return ReceiveResult::Failed;
        }
    }
    const std::size_t ready = d->inflated.size() - d->inflatedTaken;
    if (ready == 0) {
        if (!d->closedBehind)
            return ReceiveResult::NothingYet;
        why = d->closedWhy;
        return d->closedResult;
    }
    const std::size_t n = std::min(ready, ReceiveChunk);
    into.append(d->inflated, d->inflatedTaken, n);
    d->inflatedTaken += n;
    if (d->inflatedTaken == d->inflated.size()) {
        d->inflated.clear();
        d->inflatedTaken = 0;
    } else if (n < ReceiveChunk) {
        d->AnnounceLeftover();
    }
    return ReceiveResult::Data;
}

void DeflateStream::PauseReading(bool paused) {
    d->paused = paused;
    d->inner->PauseReading(paused);
    d->AnnounceLeftover();
}

void DeflateStream::Send(const char* data, std::size_t size) {
    const std::string out = d->Deflate(data, size);
    d->inner->Send(out.data(), out.size());
}

void DeflateStream::SendQueued(const char* data, std::size_t size) {
    const std::string out = d->Deflate(data, size);
    d->queued.push_back({out.size(), size});
    d->inner->SendQueued(out.data(), out.size());
}

void DeflateStream::AcknowledgeAtOnce() {
    d->inner->AcknowledgeAtOnce();
}

std::string DeflateStream::PeerCertificateFingerprint() const {
    return d->inner->PeerCertificateFingerprint();
}

void DeflateStream::Close() {
    d->inflated.clear();
    d->inflatedTaken = 0;
    d->compressed.clear();
    d->inner->Close();
}

bool DeflateStream::Corrupt() const {
    return d->corrupt;
}

std::unique_ptr<ByteStream> DeflateStream::TakeInner() {
    ByteStream& in = *d->inner;
    in.OnConnected = nullptr;
    in.OnReadable = nullptr;
    in.OnWritten = nullptr;
    in.OnFailed = nullptr;
    return std::move(d->inner);
}
