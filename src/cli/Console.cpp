#include "cli/Console.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QLoggingCategory>
#include <cstdio>

#include "core/EventLog.h"

namespace {

constexpr char kProgramPrefix[] = "korvex-firmware: ";

Verbosity verbosity = Verbosity::Normal;
// A progress line stands on the terminal, not yet ended by a line break.
bool progressOpen = false;
QString lastLogLine;

void Write(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A whole line on stderr, above a progress line that stands there: the progress line is wiped
// and comes back with its next redraw.
void WriteErrorLine(const QString& line) {
    if (progressOpen) {
        Write(stderr, QStringLiteral("\r\033[K"));
        progressOpen = false;
    }
    Write(stderr, line + u'\n');
}

void WriteLogLine(const QString& line) {
    // The sink is called with an empty line for a trace; traces come through the handler below.
    if (line.isEmpty())
        return;
    lastLogLine = line;
    if (verbosity != Verbosity::Quiet)
        WriteErrorLine(line);
}

// Trace lines (-v) look like log lines, with their time stamps; anything else Qt reports goes
// to stderr as it is.
void HandleQtMessage(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (context.category != nullptr && QByteArray(context.category) == lcTrace().categoryName()) {
        WriteErrorLine(LogTextLine(message, QDateTime::currentDateTime(), QLocale::system()));
        return;
    }
    WriteErrorLine(kProgramPrefix + message);
}

}  // namespace

void SetUpConsole(Verbosity chosen) {
    verbosity = chosen;
    qInstallMessageHandler(HandleQtMessage);
    if (verbosity == Verbosity::Verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("korvex.trace.debug=true"));
    SetLogSink(WriteLogLine);
}

Verbosity ConsoleVerbosity() {
    return verbosity;
}

void PrintResult(const QString& line) {
    Write(stdout, line + u'\n');
}

void PrintError(const QString& text) {
    WriteErrorLine(kProgramPrefix + text);
}

void PrintLoggedFailure(const QString& text) {
    if (verbosity == Verbosity::Quiet)
        PrintError(text);
}

QString LastLogMessage() {
    const qsizetype separator = lastLogLine.indexOf(QStringLiteral("] : "));
    return separator < 0 ? lastLogLine : lastLogLine.mid(separator + 4);
}

void PrintNote(const QString& text) {
    if (verbosity != Verbosity::Quiet)
        WriteErrorLine(kProgramPrefix + text);
}

bool ProgressRedraws() {
    static const bool terminal = isatty(STDERR_FILENO) == 1;
    return terminal;
}

void ShowProgress(const QString& text) {
    if (verbosity == Verbosity::Quiet)
        return;
    if (!ProgressRedraws()) {
        WriteErrorLine(text);
        return;
    }
    Write(stderr, u'\r' + text + QStringLiteral("\033[K"));
    progressOpen = true;
}

void EndProgress() {
    if (progressOpen) {
        Write(stderr, QStringLiteral("\n"));
        progressOpen = false;
    }
}
