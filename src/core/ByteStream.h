#pragma once

#include <QByteArray>

// An in-memory byte stream with a read position: the firmware image being prepared or sent.
struct ByteStream {
    QByteArray bytes;
    qsizetype position = 0;

    // Advances the read position past up to `max` bytes: the count. The sender writes the bytes
    // passed from `bytes` itself.
    qsizetype Skip(qsizetype max);
    qsizetype Size() const { return bytes.size(); }
};
