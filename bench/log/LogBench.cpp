// Adding lines to the window's event log when it already holds about 1,000 lines (the
// baseline) and when it holds about 100,000, as on a bench that flashes printers all day in one
// window. Each line goes in as the program adds it: ShowLogLine on the real window's list
// (TForm1's ListBox1, shown on the offscreen platform), then one turn of the event loop, which
// lays the list out and paints it as the technician would see it. Sound behaviour is the same
// rate at both sizes.
//
//   log_bench [rounds] [lines per batch]
//
// 11 rounds of 200 lines by default. Each round adds one batch to each window, in an order
// rotated from the round before, and then takes the batch out again (not timed), so that both
// logs hold the same number of lines in every round. Each batch's time is compared with the
// baseline's of the same round; the median and least of these ratios are printed.

#include <QApplication>
#include <QDateTime>
#include <QListWidget>
#include <QLocale>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/LogListView.h"
#include "app/TForm1.h"
#include "core/EventLog.h"
#include "support/BenchArguments.h"
#include "support/PairedRuns.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSmallLog = 1000;
constexpr int kLargeLog = 100000;

[[noreturn]] void Fail(const QString& why) {
    std::fprintf(stderr, "log_bench: %s\n", qPrintable(why));
    std::exit(1);
}

// Lines as a Get Printer ID and an upgrade write them, short and long, the identity text wider
// than the list.
QStringList SampleLines() {
    const QStringList messages = {
        QStringLiteral("/dev/usb/lp0?vid_232b&pid_2500&serial_VKX2500123"),
        QStringLiteral("Model :P2500 Series"),
        QStringLiteral("DDR MemSize :256MB"),
        QStringLiteral("Firmware Version: V3.72.14"),
        QStringLiteral("Engine Version: 1.08"),
        QStringLiteral("Build: 2024-03-11 08:42"),
        QStringLiteral(
            "S2tYMjUwMDEyMzsyNTAwOzAwOjFBOkIyOjM0OjU2Ojc4O1YzLjcyLjE0OzEuMDg7MjAyNC0wMy0xMSAwODo0"
            "MjsyNTY7UDI1MDAgU2VyaWVzO2M0YjlkMmYw"),
        QStringLiteral("File name: /home/tech/firmware/P2500_V3.72.15_all_regions.fwr"),
        QStringLiteral("Please, confirm firmware upgrade!"),
        QStringLiteral("Wait for the device to reboot!"),
    };
    const QDateTime when = QDateTime::currentDateTime();
    QStringList lines;
    for (const QString& message : messages) lines.append(LogTextLine(message, when, QLocale()));
    return lines;
}

// A shown window whose log holds `lines` lines, laid out and painted.
std::unique_ptr<TForm1> WindowWithLog(int lines, const QStringList& samples) {
    auto window = std::make_unique<TForm1>(QStringList{QStringLiteral("log_bench")});
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        Fail(QStringLiteral("the window was not shown"));
    QListWidget* log = window->ListBox1;
    // Filled the way ShowLogLine fills it, minus the turns of the event loop between lines, which
    // a log that grew line by line had long behind it.
    log->setUpdatesEnabled(false);
    for (int i = 0; i < lines; ++i) {
        const QString& line = samples[i % samples.size()];
        auto* item = new QListWidgetItem(line);
        item->setToolTip(line);
        log->addItem(item);
    }
    log->setUpdatesEnabled(true);
    ShowLogLine(log, QString());
    QCoreApplication::processEvents();
    if (log->count() != lines)
        Fail(QStringLiteral("the log did not take its lines"));
    return window;
}

// Seconds to add `count` lines one by one, each followed by one turn of the event loop.
double AddLines(QListWidget* log, int count, const QStringList& samples) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        ShowLogLine(log, samples[i % samples.size()]);
        QCoreApplication::processEvents();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes the last `count` lines out again and lets the list settle, so that the next round finds
// the log as this one did.
void TakeLinesBack(QListWidget* log, int count) {
    for (int i = 0; i < count; ++i) delete log->takeItem(log->count() - 1);
    // The layout the removal asked for, now rather than in the next timed batch.
    log->doItemsLayout();
    ShowLogLine(log, QString());
    QCoreApplication::processEvents();
}

double LinesPerSecond(int lines, double seconds) {
    return seconds > 0 ? lines / seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
    UseOffscreenPlatformUnlessChosen();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = CountArgument(args, 1, 11);
    const int batch = CountArgument(args, 2, 200);

    const QStringList samples = SampleLines();
    enum Way { Small, Large };
    const int sizes[] = {kSmallLog, kLargeLog};
    std::unique_ptr<TForm1> windows[] = {WindowWithLog(kSmallLog, samples),
                                         WindowWithLog(kLargeLog, samples)};

    // One unmeasured batch each: the first lines pay for fonts and caches once.
    for (const auto& window : windows) {
        AddLines(window->ListBox1, batch, samples);
        TakeLinesBack(window->ListBox1, batch);
    }

    PairedRuns runs({QStringLiteral("log holding ~1,000 lines (baseline)"),
                     QStringLiteral("log holding ~100,000 lines")});
    for (int round = 0; round < rounds; ++round) {
        for (const int way : runs.Order(round)) {
            QListWidget* log = windows[way]->ListBox1;
            runs.Add(way, AddLines(log, batch, samples));
            TakeLinesBack(log, batch);
            if (log->count() != sizes[way])
                Fail(QStringLiteral("the log did not keep its size"));
        }
    }

    std::printf(
        "Lines added to the event log, each followed by one turn of the event loop: %d rounds of"
        " %d lines, both logs once a round in rotated order, platform %s\n\n",
        rounds, batch, qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("%-38s %14s %12s %16s %9s\n", "", "lines/s median", "lines/s best",
                "time ratio median", "min");
    for (const int way : {Small, Large}) {
        std::printf("%-38s %14.1f %12.1f %16.2f %9.2f\n",
                    qPrintable(way == Small ? QStringLiteral("log holding ~1,000 lines (baseline)")
                                            : QStringLiteral("log holding ~100,000 lines")),
                    LinesPerSecond(batch, runs.MedianSeconds(way)),
                    LinesPerSecond(batch, runs.MinSeconds(way)), runs.MedianRatio(way, Small),
                    runs.MinRatio(way, Small));
    }
    std::printf(
        "\n~100,000 / ~1,000 lines, time per line: median %.2f, min %.2f over %d rounds"
        " (1.00: a line costs the same however long the log)\n",
        runs.MedianRatio(Large, Small), runs.MinRatio(Large, Small), runs.Rounds());
    return 0;
}
