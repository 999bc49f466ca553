#pragma once

#include <QByteArray>
#include <QString>

// Text meant for a person (a log line, a table row, an error report) may carry bytes a printer
// sent or a file name a user chose. Raw control characters there would let that text end a line
// and forge the next one, or drive the terminal (ESC sequences). Each control character (C0,
// DEL and C1) is written as \xNN instead; everything else stays as it is.
QString VisibleText(const QString& text);

// The same for bytes from the printer, each byte one character of the same value.
QString VisibleBytes(const QByteArray& bytes);
