#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

// SHA-256 of a stream of bytes, fed piece by piece. The system's cryptography library computes
// it with the processor's SHA instructions where there are any: several times the speed of a
// plain implementation, so that checksumming a firmware image as it is sent (a recording of the
// transfer) costs the transfer next to nothing.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void AddData(QByteArrayView bytes);
    // The digest of everything added so far (32 bytes); more may be added afterwards.
    QByteArray Result() const;

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// The SHA-256 of `bytes`, 32 bytes.
QByteArray Sha256Of(QByteArrayView bytes);
