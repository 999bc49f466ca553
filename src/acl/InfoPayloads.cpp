/*
 * Turns raw reply bytes into the values and text the information queries return. The numeric
 * helpers each read a fixed few leading bytes, while the text helpers work in two directions:
 * transfers are joined and given CR LF ends, and such text is cut back into lines.
 */
#include "acl/InfoPayloads.h"

#include "core/Conversions.h"

QByteArray ModelCodeFromPayload(const QByteArray& payload) {
    return TextToHex(payload).left(8);
}

uint32_t FileSizeFromPayload(const QByteArray& payload) {
    // Eight hex digits are four bytes: 00 00 01 00 gives 256.
    return static_cast<uint32_t>(HexToInt(TextToHex(payload).left(8)));
}

QByteArray MemoryValueFromPayload(const QByteArray& payload) {
    const auto byteAt = [&](int i) -> unsigned {
        return i < payload.size() ? uint8_t(payload[i]) : 0;
    };
    // Bytes 00 02 give 0 + 256 * 2 = 512.
    return QByteArray::number(byteAt(0) + 256 * byteAt(1));
}

QByteArray LfToCrLf(const QByteArray& text) {
    QByteArray out;
    out.reserve(text.size() + text.count('\n'));
    for (char c : text) {
        if (c == '\n')
            out.append('\r');
        out.append(c);
    }
    return out;
}

QByteArray PrinterFileText(const QList<QByteArray>& chunks) {
    QByteArray raw;
    for (const QByteArray& chunk : chunks) raw += chunk + '\n';
    return LfToCrLf(raw);
}

QList<QByteArray> SplitLines(const QByteArray& text) {
    QList<QByteArray> lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        lines.append(text.mid(start, i - start));
        // CR LF counts as one break: in "a\r\nb" the index goes from 1 to 3. Stepping by one would
        // add an empty line between the two.
        i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}
