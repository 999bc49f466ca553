#pragma once

#include <QByteArray>

#include "usb/PrinterLink.h"

// Information queries whose request carries parameter bytes instead of a text: the model code
// block, a file read by path, the build text and the memory value. Each works on the open printer
// link it is given; an empty text is the only sign that the printer gave nothing.

// The model code from command ModelBlock: the first four payload bytes as 8 hexadecimal digits
// (two per byte present when the payload is shorter).
QByteArray GetModelBlock(PrinterLink& link);

// Reads one printer file. `text` receives the content, one LF added after each transfer read and
// every LF then written as CR LF; the result is the text's length, 0 when nothing came. Reading
// ends when the announced size is reached, or early when a read brings nothing. A path too long
// for its one length byte (over 255 bytes) is not sent.
// The size is the reply's first four bytes, unsigned, most significant first. The files asked
// for are a few lines long: a size over kPrinterFileLimit (64 KiB), or a file that goes on past
// that limit, ends the command with PrinterAnswerError, so that the rest the printer sends never
// passes for the answers that follow.
int ReadPrinterFile(PrinterLink& link, const QByteArray& path, QByteArray& text);
inline constexpr int kPrinterFileLimit = 64 * 1024;

// The second line of the printer's "/etc/version"; empty when it has fewer than two lines.
QByteArray GetVersionFile(PrinterLink& link);

// The build text that the printer sends after its answer to command BuildBlock.
QByteArray GetBuildBlock(PrinterLink& link);

// The 16-bit memory value from command MemoryBlock, as decimal text "0" to "65535".
QByteArray GetMemoryBlock(PrinterLink& link);

inline constexpr char kVersionFilePath[] = "/etc/version";
