#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QLoggingCategory>
#include <functional>

// The event log: one time-stamped line per message meant for the technician (level 0).
// Other levels are traces (10: raw request and reply dumps, 1: quiet "no reply" notes); they go
// to the logging category below and never into the window's list.

Q_DECLARE_LOGGING_CATEGORY(lcTrace)

// Where the window shows the log. `line` is the full line for level 0 and empty for a trace;
// the window appends a non-empty line, then selects and scrolls to its last line either way.
// Called on the window's thread only.
using LogSink = std::function<void(const QString& line)>;
void SetLogSink(LogSink sink);

void AddLog(const QByteArray& message, int level);

// A message in the program's own text: an operating-system error, a file name, a reason the
// program gives. It is shown character for character as it is, so a system message in the
// technician's language (or a file name outside Latin-1) reads the same in the log as in the
// system's own tools. Bytes that came from the printer go through AddLog above instead.
void AddLogText(const QString& message, int level);

// "[" + time stamp + "] : " + message, the message's bytes shown one character each. Control
// characters are shown escaped (\x1b), never raw: a printer's text holding a line end or an
// ESC sequence cannot forge a log line or drive a terminal.
QString LogLine(const QByteArray& message, const QDateTime& when, const QLocale& locale);
// The same for a message in the program's own text, shown as it is.
QString LogTextLine(const QString& message, const QDateTime& when, const QLocale& locale);

// The short date, then (unless it is exactly midnight) a blank and the long time, both from the
// given regional settings. The time-zone name that Qt's long time format carries is left out.
QString LogTimeStamp(const QDateTime& when, const QLocale& locale);
