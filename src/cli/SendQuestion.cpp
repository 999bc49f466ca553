/*
 * Puts the question that comes before a firmware transfer and turns one typed line into yes or no.
 * AsksBeforeSending decides whether there is a terminal to ask at, PlanOf collects what one open
 * printer says of itself, and ConfirmSending prints those plans with the file's details and waits
 * for the answer. Only "y" or "yes" lets the transfer go on.
 */
#include "cli/SendQuestion.h"

#include <poll.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "acl/OidAccess.h"
#include "cli/Console.h"
#include "cli/StopSignals.h"
#include "core/Conversions.h"
#include "core/Errors.h"
#include "core/VisibleText.h"

namespace {

constexpr int kStopLookMs = 100;
// A line longer than this is no answer to a yes-or-no question.
constexpr qsizetype kLongestAnswer = 256;

// One line from standard input, read without blocking a stop signal's effect; nullopt at the
// end of input or on a stop.
std::optional<QByteArray> ReadAnswer() {
    QByteArray answer;
    // The stop handlers are installed with SA_RESTART, so a plain blocking read would resume after
    // Ctrl+C and keep waiting. Polling in short turns brings the loop back to the stop flag.
    while (StopSignal() == 0) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, kStopLookMs);
        if (ready < 0 && errno != EINTR)
            return std::nullopt;
        if (ready <= 0)
            continue;
        char byte = 0;
        // Read byte by byte, so nothing typed after the line's end is taken from standard input.
        const ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        if (byte == '\n' || byte == '\r')
            return answer;
        // Further bytes are dropped but still read, up to the line's end.
        if (answer.size() < kLongestAnswer)
            answer.append(byte);
    }
    return std::nullopt;
}

}  // namespace

bool AsksBeforeSending(bool yes) {
    return !yes && isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
}

PlannedPrinter PlanOf(PrinterSession& printer) {
    PlannedPrinter plan;
    plan.path = QFile::decodeName(printer.Printer().node);
    plan.serial = QString::fromUtf8(printer.Printer().serial);
    if (printer.BootLoader()) {
        plan.firmware = QStringLiteral("none (boot-loader mode)");
        return plan;
    }
    // The model is asked first: it is kept when only the version query fails, while a failed model
    // query leaves both empty.
    try {
        plan.model = QString::fromLatin1(TrimControl(GetProductModel(printer.Link())));
        plan.firmware = QString::fromLatin1(TrimControl(GetFirmwareVersion(printer.Link())));
    } catch (const CommandError&) {
        // Shown as not said; the upgrade's own steps find out what is wrong.
    }
    if (plan.firmware.isEmpty())
        plan.firmware = QStringLiteral("not read (the printer did not say)");
    return plan;
}

bool ConfirmSending(const QList<PlannedPrinter>& printers, const QString& file, qint64 fileBytes,
                    const QByteArray& sha256) {
    PrintQuestion(QStringLiteral("About to send the firmware file %1 (%2 bytes, SHA-256 %3) to:")
                      .arg(QFileInfo(file).absoluteFilePath())
                      .arg(fileBytes)
                      .arg(QString::fromLatin1(sha256)));
    for (const PlannedPrinter& printer : printers) {
        PrintQuestion(QStringLiteral("  %1  serial %2  model %3  firmware %4")
                          .arg(printer.path,
                               printer.serial.isEmpty() ? QStringLiteral("-") : printer.serial,
                               printer.model.isEmpty() ? QStringLiteral("-") : printer.model,
                               printer.firmware));
    }
    PrintQuestion(QStringLiteral("Send it? [y/N] "), false);
    const std::optional<QByteArray> answer = ReadAnswer();
    // Without an Enter the cursor still stands behind the prompt; this ends that line.
    if (!answer)
        PrintQuestion(QString());
    // No answer and an empty line both become an empty word, hence a no; " YES " becomes "yes".
    const QByteArray word = answer.value_or(QByteArray()).trimmed().toLower();
    return word == "y" || word == "yes";
}
