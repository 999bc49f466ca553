#include "core/ByteStream.h"

#include <algorithm>
#include <cstring>

qsizetype ByteStream::Read(char* out, qsizetype max) {
    const qsizetype n =
        std::clamp<qsizetype>(bytes.size() - position, 0, std::max<qsizetype>(max, 0));
    if (n > 0)
        std::memcpy(out, bytes.constData() + position, size_t(n));
    position += n;
    return n;
}
