#pragma once

#include <QElapsedTimer>
#include <QString>

// The firmware transfer's progress for the technician: percent, bytes sent of the total, the
// rate so far and the time left. On a terminal one line redrawn in place a few times a second;
// elsewhere (a log file, a pipe) one line per 10 %. With several printers at once each has its
// own: its row of the redrawn block, its lines prefixed with `label`.
class TransferProgress {
public:
    explicit TransferProgress(qint64 total);
    TransferProgress(qint64 total, qsizetype row, QString label);

    // After each block the printer took.
    void Sent(qint64 sent);
    // After the transfer, however it ended: a redrawn line shows where it stopped and ends.
    void Finish(qint64 sent);

    // "42%, 1238016 of 2949120 bytes, 350 KiB/s, 0:05 left"; the rate and time left once the
    // transfer has run long enough to tell.
    static QString Text(qint64 sent, qint64 total, qint64 elapsedMs);

private:
    void Show(const QString& text) const;

    qint64 total_;
    qsizetype row_ = -1;  // -1: the program's one progress line
    QString label_;
    QElapsedTimer clock_;
    qint64 lastRedrawMs_ = -1;
    qint64 shown_ = -1;
    int tenthsShown_ = 0;
};
