#pragma once

#include <QByteArray>
#include <cstdint>

// The small conversions between raw buffers, byte strings, hexadecimal text and numbers
// that render, trace and decode every printer exchange. All are pure and thread-safe.

// Two upper-case hexadecimal digits per byte of buffer[0 .. count-1]; empty when count <= 0.
QByteArray BytesToHex(const char* buffer, int count);

// buffer[start .. start+count-1] as a byte string, NUL bytes kept; empty when count <= 0.
QByteArray BytesToText(const char* buffer, int count, int start);

// Two upper-case hexadecimal digits per byte of the text.
QByteArray TextToHex(const QByteArray& text);

// The hexadecimal number in the text (control characters and blanks trimmed from both ends),
// as the signed 32-bit value with the same bit pattern; 0 for anything malformed or too long.
int32_t HexToInt(const QByteArray& text);

// Removes every byte of value 32 or less from both ends (blanks, tabs, line ends, NUL).
QByteArray TrimControl(const QByteArray& text);
