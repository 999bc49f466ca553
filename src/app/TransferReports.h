#pragma once

#include <QMutex>
#include <QString>
#include <QWaitCondition>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

// What the firmware sender tells the window, from its thread to the window's, bounded: the window
// is at most one report behind the sender. Every log line arrives, in order. Each report first
// gives the window a moment to take in the report before it, so a window that keeps up shows
// every value; a window that does not (a stuck or very slow desktop) is behind, is not
// waited for again until it has caught up, and skips to the newest value: a value still waiting
// to be taken in is replaced by the next one, so the window never shows old values long after
// the printer took the last byte, and never holds the printer back for long.
struct TransferReport {
    int32_t percent = 0;
    // The log line; empty for a progress value.
    QString statusText;
    // All bits set once the transfer is over: the printer commands may run again.
    int32_t finished = 0;
    // The transfer failed: once the line is shown the caption is the bare title again, so that
    // no share sent is left standing in it.
    bool failed = false;
};

class TransferReports {
public:
    // How long a report waits for the window to take in the report before it.
    static constexpr std::chrono::milliseconds kGrace{1000};

    // Adds a report; its number, for WaitShown. It first waits up to `grace` for the report
    // before it unless the window is behind. Any report replaces a progress value
    // still waiting to be taken in, as its own percent is newer. True in `wake` when the window
    // is to be told that reports are waiting (none was waiting before).
    quint64 Post(const TransferReport& report, std::chrono::milliseconds grace, bool& wake);

    // Waits until the window has taken report `number` in, or `giveUp` says to stop waiting
    // (looked at every 20 ms).
    void WaitShown(quint64 number, const std::function<bool()>& giveUp);

    // The window's side: the oldest report waiting, with its number; none once all are taken.
    std::optional<std::pair<quint64, TransferReport>> Take();
    // Report `number` is in the window: a sender waiting for it goes on.
    void Shown(quint64 number);

private:
    QMutex mutex_;
    QWaitCondition shown_;
    std::deque<std::pair<quint64, TransferReport>> waiting_;
    quint64 made_ = 0;
    quint64 shownUpTo_ = 0;
    // The window let a grace pass: progress values no longer wait until it has caught up.
    bool behind_ = false;
};
