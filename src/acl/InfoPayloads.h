#pragma once

#include <QByteArray>
#include <QList>
#include <cstdint>

// What the information queries make of a reply payload or a printer file's text.

// Up to the first four bytes as upper-case hexadecimal, in the order received.
QByteArray ModelCodeFromPayload(const QByteArray& payload);
// Up to the first four bytes, most significant first, as an unsigned 32-bit number (a size never
// counts as negative); 0 when empty.
uint32_t FileSizeFromPayload(const QByteArray& payload);
// Bytes 0 and 1, least significant first (a missing byte counts as 0), in decimal.
QByteArray MemoryValueFromPayload(const QByteArray& payload);
// The text of a printer file read in these transfers: each followed by one LF, then every LF
// written as CR LF.
QByteArray PrinterFileText(const QList<QByteArray>& chunks);
// Every LF written as CR LF; a CR LF already there becomes CR CR LF.
QByteArray LfToCrLf(const QByteArray& text);
// Lines ended by CR LF, a lone CR or a lone LF, without their ends; a break at the very end of
// the text starts no further line.
QList<QByteArray> SplitLines(const QByteArray& text);
