#pragma once

#include <QByteArray>

// An in-memory byte stream with a read position: the firmware image being prepared or sent.
struct ByteStream {
    QByteArray bytes;
    qsizetype position = 0;

    // Copies up to `max` bytes from the read position into `out` and advances past them.
    qsizetype Read(char* out, qsizetype max);
    // Advances the read position past up to `max` bytes, as Read does without copying them out;
    // the count.
    qsizetype Skip(qsizetype max);
    qsizetype Size() const { return bytes.size(); }
};
