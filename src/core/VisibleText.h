#pragma once

#include <QByteArray>
#include <QString>

// Text meant for a person (a log line, a table row, an error report) may carry bytes a printer
// sent or a file name a user chose. Raw control characters there would let that text end a line
// and forge the next one, or drive the terminal (ESC sequences); format characters (Unicode
// category Cf: the right-to-left overrides and isolates, zero-width characters, the byte order
// mark, tags) and the line and paragraph separators would reorder it, hide part of it or break
// it where a viewer shows it. Each such character is written as its code instead: \xNN below
// U+0100 (C0, DEL, C1, the soft hyphen), \uNNNN up to U+FFFF, \UNNNNNNNN above. Everything else
// stays as it is.
QString VisibleText(const QString& text);

// The same for bytes from the printer, each byte one character of the same value.
QString VisibleBytes(const QByteArray& bytes);
