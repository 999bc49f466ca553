/*
 * Turns the byte counts of a running transfer into progress text and decides when to show it. Sent
 * is called as blocks go out and holds back updates by time on a redrawn line, or by tenths of the
 * total elsewhere; Finish then shows a last count that was held back. The clock starts with the
 * object, so it should be made when the transfer begins.
 */
#include "cli/TransferProgress.h"

#include <utility>

#include "cli/Console.h"
#include "firmware/FirmwareSender.h"

namespace {

// A redrawn line changes at most this often: enough to watch, little for a slow terminal.
constexpr qint64 kRedrawIntervalMs = 100;
// Below this the rate is mostly the printer's first answer, not the transfer's pace.
constexpr qint64 kRateAfterMs = 500;

QString Rate(double bytesPerSecond) {
    if (bytesPerSecond >= 1024.0 * 1024.0)
        return QString::number(bytesPerSecond / (1024.0 * 1024.0), 'f', 1) +
               QStringLiteral(" MiB/s");
    return QString::number(bytesPerSecond / 1024.0, 'f', 0) + QStringLiteral(" KiB/s");
}

QString Duration(qint64 seconds) {
    // 65 seconds give "1:05"; minutes are not split into hours, so 3700 seconds give "61:40".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

TransferProgress::TransferProgress(qint64 total) : total_(total) {
    clock_.start();
}

TransferProgress::TransferProgress(qint64 total, qsizetype row, QString label)
    : total_(total), row_(row), label_(std::move(label)) {
    clock_.start();
}

void TransferProgress::Show(const QString& text) const {
    if (row_ < 0)
        ShowProgress(QStringLiteral("Progress: ") + text);
    else
        ShowProgressRow(row_, label_ + QStringLiteral(": Progress: ") + text);
}

QString TransferProgress::Text(qint64 sent, qint64 total, qint64 elapsedMs) {
    QString text = QStringLiteral("%1%, %2 of %3 bytes")
                       .arg(TransferPercent(sent, total))
                       .arg(sent)
                       .arg(total);
    if (elapsedMs >= kRateAfterMs && sent > 0) {
        // The average since the start, not the current pace: 1000000 of 3000000 bytes in 2000 ms
        // is 500000 bytes a second, so 4 seconds are left. Requiring sent bytes above keeps the
        // rate from being zero in the division.
        const double rate = double(sent) * 1000.0 / double(elapsedMs);
        const qint64 left = qint64(double(total - sent) / rate + 0.5);
        text += QStringLiteral(", ") + Rate(rate) + QStringLiteral(", ") + Duration(left) +
                QStringLiteral(" left");
    }
    return text;
}

void TransferProgress::Sent(qint64 sent) {
    const qint64 now = clock_.elapsed();
    if (ProgressRedraws()) {
        // The first call and the one that completes the total are drawn regardless of the
        // interval.
        if (sent < total_ && lastRedrawMs_ >= 0 && now - lastRedrawMs_ < kRedrawIntervalMs)
            return;
        lastRedrawMs_ = now;
        shown_ = sent;
        Show(Text(sent, total_, now));
        return;
    }
    // Whole tenths, rounded down: 1238016 of 2949120 bytes is 4. A block that crosses several
    // tenths gives one line, and an empty total counts as complete.
    const int tenths = total_ > 0 ? int(sent * 10 / total_) : 10;
    if (tenths <= tenthsShown_)
        return;
    tenthsShown_ = tenths;
    shown_ = sent;
    Show(Text(sent, total_, now));
}

void TransferProgress::Finish(qint64 sent) {
    // Only a redrawn line can lag behind, when the interval skipped its latest count.
    if (ProgressRedraws() && shown_ != sent)
        Show(Text(sent, total_, clock_.elapsed()));
    // Several printers' block ends once all of them are done.
    if (row_ < 0)
        EndProgress();
}
