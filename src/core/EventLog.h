#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QLoggingCategory>

// The event log: one time-stamped line per message meant for the technician (level 0).
// Other levels are traces (10: raw request and reply dumps, 1: quiet "no reply" notes); they go
// to the logging category below and never into the window's list. A command logs through its
// context (core/RunContext), which formats its lines with the functions below.

Q_DECLARE_LOGGING_CATEGORY(lcTrace)

// "[" + time stamp + "] : " + message, the message's bytes shown one character each. Control
// characters are shown escaped (\x1b), never raw: a printer's text holding a line end or an
// ESC sequence cannot forge a log line or drive a terminal.
QString LogLine(const QByteArray& message, const QDateTime& when, const QLocale& locale);
// The same for a message in the program's own text, shown as it is.
QString LogTextLine(const QString& message, const QDateTime& when, const QLocale& locale);

// Now, in the machine's local time, for a line's stamp. The time zone is looked up once per
// program: asking for the local time the ordinary way looks up the zone's file again for every
// line, a file system call a command would pay on every exchange with the printer.
QDateTime LogClockNow();

// The short date, then (unless it is exactly midnight) a blank and the long time, both from the
// given regional settings. The time-zone name that Qt's long time format carries is left out.
QString LogTimeStamp(const QDateTime& when, const QLocale& locale);
