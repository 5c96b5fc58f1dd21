// COMPRESS DEFLATE (RFC 8054): a layer over another stream, plain or TLS,
// that deflates what is sent and inflates what arrives. Raw deflate, no
// header; every Send is flushed with Z_SYNC_FLUSH so a command reaches the
// server whole. It is put in place right after the server's 206, and the
// bytes already read behind that reply are the start of the compressed data.
#pragma once

#include "byte_stream.h"

#include <deque>
#include <memory>
#include <string>

class QObject;

class DeflateStream final : public ByteStream {
public:
    // Takes over inner's callbacks; arrivedAhead is what was read from it
    // after the 206 reply.
    DeflateStream(std::unique_ptr<ByteStream> inner, std::string arrivedAhead, QObject* parent);
    ~DeflateStream() override;

    void ConnectTo(const QHostAddress& address, std::uint16_t port) override;
    bool Connected() const override;
    bool Open() const override;
    // Fails, closing the stream, when the compressed data is corrupt.
    ReceiveResult Receive(std::string& into, std::string& why) override;
    void PauseReading(bool paused) override;
    void Send(const char* data, std::size_t size) override;
    void SendQueued(const char* data, std::size_t size) override;
    void AcknowledgeAtOnce() override;
    std::string PeerCertificateFingerprint() const override;
    void Close() override;

    // The server's data did not inflate.
    bool Corrupt() const;
    // The stream beneath, its callbacks to be set again; this one is spent.
    std::unique_ptr<ByteStream> TakeInner();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
