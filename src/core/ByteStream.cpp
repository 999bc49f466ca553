/*
 * Moves the read position forward, never back and never past the end.
 */
#include "core/ByteStream.h"

#include <algorithm>

qsizetype ByteStream::Skip(qsizetype max) {
    const qsizetype n =
        std::clamp<qsizetype>(bytes.size() - position, 0, std::max<qsizetype>(max, 0));
    position += n;
    return n;
}
