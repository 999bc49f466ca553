/*
 * Converts bytes to hex text and hex text back to a number, one digit at a time. No errors are
 * reported: HexToInt answers 0 for text it cannot read, so a caller cannot tell that from a real
 * 0.
 */
#include "core/Conversions.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The unsigned type keeps both table indexes within 0..15; a negative char shifted right would
// index before the table.
void AppendHex(QByteArray& out, unsigned char byte) {
    out.append(kHexDigits[byte >> 4]);
    out.append(kHexDigits[byte & 0x0F]);
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace

QByteArray BytesToHex(const char* buffer, int count) {
    QByteArray out;
    if (count <= 0)
        return out;
    out.reserve(count * 2);
    for (int i = 0; i < count; ++i) AppendHex(out, static_cast<unsigned char>(buffer[i]));
    return out;
}

// The caller vouches that start + count bytes of the buffer are readable.
QByteArray BytesToText(const char* buffer, int count, int start) {
    if (count <= 0)
        return {};
    return QByteArray(buffer + start, count);
}

QByteArray TextToHex(const QByteArray& text) {
    return BytesToHex(text.constData(), int(text.size()));
}

QByteArray TrimControl(const QByteArray& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
    return text.mid(begin, end - begin);
}

int32_t HexToInt(const QByteArray& text) {
    const QByteArray digits = TrimControl(text);
    // Texts this long were never a number the printer meant to send.
    if (digits.isEmpty() || digits.size() >= 255)
        return 0;
    uint32_t value = 0;
    int significant = 0;
    for (char c : digits) {
        if (c == '\0')
            break;  // a NUL ends the number like the end of the text
        const int digit = HexDigitValue(c);
        if (digit < 0)
            return 0;
        // Leading zeros do not count towards the eight digits, so "000000001F" still gives 31.
        if (significant > 0 || digit != 0)
            ++significant;
        if (significant > 8)
            return 0;  // needs more than 32 bits
        value = (value << 4) | uint32_t(digit);
    }
    // "FFFFFFFF" comes out as -1.
    return static_cast<int32_t>(value);
}
