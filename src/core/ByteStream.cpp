#include "core/ByteStream.h"

#include <algorithm>
#include <cstring>

qsizetype ByteStream::Read(char* out, qsizetype max) {
    const qsizetype from = position;
    const qsizetype n = Skip(max);
    if (n > 0)
        std::memcpy(out, bytes.constData() + from, size_t(n));
    return n;
}

qsizetype ByteStream::Skip(qsizetype max) {
    const qsizetype n =
        std::clamp<qsizetype>(bytes.size() - position, 0, std::max<qsizetype>(max, 0));
    position += n;
    return n;
}
