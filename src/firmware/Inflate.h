#pragma once

#include <QByteArrayView>

#include "core/ByteStream.h"

// The largest image a packed firmware file may inflate to. Real printer images are tens of MiB;
// the limit stops a damaged or hostile file from inflating (up to about 1000:1) until the
// technician's machine runs out of memory. The 8 bytes appended after the image do not count.
inline constexpr qsizetype kMaxInflatedImageSize = qsizetype(512) * 1024 * 1024;

// Inflates the zlib stream (header, deflate data, Adler-32) that starts at the first byte of
// `header` and goes on in `body`, into `output` from its start, then appends 8 zero bytes.
// `header` and `body` are read as one stream; splitting it lets a caller supply the stream's two
// header bytes without copying or patching a loaded file. Bytes after the end of the stream are
// not read. `output` must not share storage with the packed stream: it is emptied first.
//
// Throws CommandError with zlib's error text ("data error" for a damaged stream or a failed
// check value, "buffer error" for a stream that ends early); `output` then holds the bytes
// inflated before the error. An image larger than `imageLimit` throws CommandError too and leaves
// `output` empty. The callers let the window catch up once the inflate is done.
void InflateStream(QByteArrayView header, QByteArrayView body, ByteStream& output,
                   qsizetype imageLimit = kMaxInflatedImageSize);

// Inflates the complete zlib stream `packed` into `output` as InflateStream does.
void InflateImage(QByteArrayView packed, ByteStream& output,
                  qsizetype imageLimit = kMaxInflatedImageSize);
