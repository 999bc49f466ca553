#include "cli/Console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "cli/ExitCodes.h"
#include "core/EventLog.h"
#include "core/VisibleText.h"

namespace {

constexpr char kProgramPrefix[] = "korvex-firmware: ";

Verbosity verbosity = Verbosity::Normal;
// Lines come from several threads when several printers are upgraded at once: each line, and each
// redraw of the progress, is written whole.
std::mutex consoleMutex;
// A progress line stands on the terminal, not yet ended by a line break.
bool progressOpen = false;
bool jsonOutput = false;
bool documentPrinted = false;
// The first error said, for the JSON error document.
QString firstError;

// Several printers' progress: one row each, in printer order, redrawn together below the log
// lines; a row not yet shown is empty.
std::vector<QString> progressRows;
// The rows on the terminal now, the cursor at the end of the last one.
qsizetype rowsShown = 0;

// What became of one of the two output streams. Once a write to it failed, nothing more is
// written there: a reader that went away (a pipe into "head") would only fail every write again.
struct OutputStream {
    FILE* file;
    bool closedAtStart = false;
    int failure = 0;  // the error number of the first failed write; 0 while none failed
};
OutputStream out{stdout};
OutputStream err{stderr};

void Write(OutputStream& stream, const QString& text) {
    if (stream.failure != 0)
        return;
    if (stream.closedAtStart) {
        stream.failure = EBADF;
        return;
    }
    const QByteArray bytes = text.toLocal8Bit();
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream.file) !=
            size_t(bytes.size()) ||
        std::fflush(stream.file) != 0) {
        stream.failure = errno != 0 ? errno : EIO;
        std::clearerr(stream.file);
    }
}

// A whole line on stderr, above a progress line that stands there: the progress line is wiped
// and comes back with its next redraw. Control characters in it are shown escaped, so that no
// text from a printer or a file name can forge a line or drive the terminal.
// The rows of several printers' progress that are on the terminal, wiped; the cursor at the
// start of the first one.
QString WipeRows() {
    QString text = QStringLiteral("\r\033[K");
    for (qsizetype row = 1; row < rowsShown; ++row) text += QStringLiteral("\033[A\033[K");
    rowsShown = 0;
    return text;
}

// The progress rows shown anew where the cursor is, without their last line break.
// A row wider than the terminal would wrap, and the wipe would miss its upper part.
QString DrawnRows() {
    winsize size{};
    const qsizetype width =
        ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 ? size.ws_col - 1 : 1000;
    QString text;
    for (const QString& row : progressRows) {
        if (row.isEmpty())
            continue;
        if (rowsShown++ > 0)
            text += u'\n';
        text += VisibleText(row).left(width) + QStringLiteral("\033[K");
    }
    return text;
}

void WriteErrorLine(const QString& line) {
    if (rowsShown > 0) {
        // Several printers' rows go below the line at once: the others may not redraw soon.
        const QString wiped = WipeRows();
        Write(err, wiped + VisibleText(line) + u'\n' + DrawnRows());
        return;
    }
    if (progressOpen) {
        Write(err, QStringLiteral("\r\033[K"));
        progressOpen = false;
    }
    Write(err, VisibleText(line) + u'\n');
}

// Trace lines (-v) look like log lines, with their time stamps; anything else Qt reports goes
// to stderr as it is.
void HandleQtMessage(QtMsgType, const QMessageLogContext& context, const QString& message) {
    const std::lock_guard lock(consoleMutex);
    if (context.category != nullptr && QByteArray(context.category) == lcTrace().categoryName()) {
        WriteErrorLine(LogTextLine(message, QDateTime::currentDateTime(), QLocale::system()));
        return;
    }
    WriteErrorLine(kProgramPrefix + message);
}

}  // namespace

void GuardStandardStreams() {
    // In order, so that each /dev/null opened takes exactly the number that is missing.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Held by /dev/null from now on, so that no printer node opened later gets this number
        // and receives what was meant for the terminal.
        if (open("/dev/null", O_RDWR) != fd)
            std::_Exit(kExitFailure);
        if (fd == STDOUT_FILENO)
            out.closedAtStart = true;
        if (fd == STDERR_FILENO)
            err.closedAtStart = true;
    }
}

int FinishOutput(int status) {
    const std::lock_guard lock(consoleMutex);
    if (jsonOutput && !documentPrinted && status != 0) {
        const QJsonObject error{{QStringLiteral("exitStatus"), status},
                                {QStringLiteral("message"), firstError}};
        Write(out, QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("error"), error}})
                                         .toJson(QJsonDocument::Indented)));
        documentPrinted = true;
    }
    if (out.failure == 0 && !out.closedAtStart && std::fflush(stdout) != 0)
        out.failure = errno != 0 ? errno : EIO;
    if (out.failure != 0) {
        WriteErrorLine(kProgramPrefix + QStringLiteral("cannot write to standard output (%1): "
                                                       "the results are lost")
                                            .arg(QString::fromLocal8Bit(strerror(out.failure))));
    }
    if (out.failure == 0 && err.failure == 0)
        return status;
    return status == 0 ? kExitFailure : status;
}

void SetUpConsole(Verbosity chosen) {
    verbosity = chosen;
    qInstallMessageHandler(HandleQtMessage);
    if (verbosity == Verbosity::Verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("korvex.trace.debug=true"));
}

void WriteLogLine(const QString& line) {
    const std::lock_guard lock(consoleMutex);
    // The sink is called with an empty line for a trace; traces come through the handler above.
    if (line.isEmpty())
        return;
    if (verbosity != Verbosity::Quiet)
        WriteErrorLine(line);
}

Verbosity ConsoleVerbosity() {
    return verbosity;
}

void SetJsonOutput(bool json) {
    jsonOutput = json;
}

bool JsonOutput() {
    return jsonOutput;
}

void PrintJson(const QJsonValue& document) {
    const std::lock_guard lock(consoleMutex);
    QByteArray text;
    if (document.isArray())
        text = document.toArray().isEmpty() ? QByteArray("[]")
                                            : QJsonDocument(document.toArray()).toJson();
    else
        text = QJsonDocument(document.toObject()).toJson();
    Write(out, QString::fromUtf8(text).trimmed() + u'\n');
    documentPrinted = true;
}

void PrintResult(const QString& line) {
    const std::lock_guard lock(consoleMutex);
    Write(out, line + u'\n');
}

void PrintResultText(const QString& text) {
    const std::lock_guard lock(consoleMutex);
    Write(out, text);
}

void PrintError(const QString& text) {
    const std::lock_guard lock(consoleMutex);
    if (firstError.isEmpty())
        firstError = text;
    WriteErrorLine(kProgramPrefix + text);
}

void PrintLoggedFailure(const QString& text) {
    if (verbosity == Verbosity::Quiet) {
        PrintError(text);
        return;
    }
    const std::lock_guard lock(consoleMutex);
    if (firstError.isEmpty())
        firstError = text;
}

void PrintQuestion(const QString& text, bool lineEnd) {
    const std::lock_guard lock(consoleMutex);
    Write(err, VisibleText(text) + (lineEnd ? QStringLiteral("\n") : QString()));
}

void PrintNote(const QString& text) {
    const std::lock_guard lock(consoleMutex);
    if (verbosity != Verbosity::Quiet)
        WriteErrorLine(kProgramPrefix + text);
}

bool ProgressRedraws() {
    static const bool terminal = isatty(STDERR_FILENO) == 1;
    return terminal;
}

void ShowProgress(const QString& text) {
    const std::lock_guard lock(consoleMutex);
    if (verbosity == Verbosity::Quiet)
        return;
    if (!ProgressRedraws()) {
        WriteErrorLine(text);
        return;
    }
    Write(err, u'\r' + VisibleText(text) + QStringLiteral("\033[K"));
    progressOpen = true;
}

void EndProgress() {
    const std::lock_guard lock(consoleMutex);
    if (rowsShown > 0) {
        Write(err, QStringLiteral("\n"));
        rowsShown = 0;
    }
    progressRows.clear();
    if (progressOpen) {
        Write(err, QStringLiteral("\n"));
        progressOpen = false;
    }
}

void ShowProgressRow(qsizetype row, const QString& text) {
    const std::lock_guard lock(consoleMutex);
    if (verbosity == Verbosity::Quiet)
        return;
    if (!ProgressRedraws()) {
        WriteErrorLine(text);
        return;
    }
    if (progressRows.size() <= size_t(row))
        progressRows.resize(size_t(row) + 1);
    progressRows[size_t(row)] = text;
    const QString wiped = WipeRows();
    Write(err, wiped + DrawnRows());
}
