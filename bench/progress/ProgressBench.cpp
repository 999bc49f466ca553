// Painting a transfer's progress reports on the window: its own bar (IncrementalProgressBar,
// which repaints only the columns a report changes) next to a plain QProgressBar in the same
// place (the baseline), both on the real window (TForm1, shown on the offscreen platform). A
// report goes in as the sender thread's reports do: the bar's new value, then the two turns of
// the event loop that show it.
//
//   progress_bench [rounds] [reports per batch]
//
// 11 rounds of 98 reports (1 % to 98 %, the values between an empty and a full bar) by default.
// Each round paints one batch with each bar, in an order rotated from the round before; each
// batch's time is compared with the baseline's of the same round, and the median and least of
// these ratios are printed. Run it in usbvm as well to see a slow, emulated machine.

#include <QApplication>
#include <QProgressBar>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/TForm1.h"
#include "support/BenchArguments.h"
#include "support/PairedRuns.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const QString& why) {
    std::fprintf(stderr, "progress_bench: %s\n", qPrintable(why));
    std::exit(1);
}

// Seconds to show `count` reports on `bar`, each a value one step further than the one before.
double ShowReports(QProgressBar* bar, int count) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        bar->setValue(1 + i % 98);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The bar `shown` in sight, the other hidden, both empty as before a transfer.
void Show(QProgressBar* shown, QProgressBar* hidden) {
    hidden->hide();
    hidden->setValue(0);
    shown->setValue(0);
    shown->show();
    QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    UseOffscreenPlatformUnlessChosen();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = CountArgument(args, 1, 11);
    const int batch = CountArgument(args, 2, 98);

    TForm1 window(QStringList{QStringLiteral("progress_bench")});
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        Fail(QStringLiteral("the window was not shown"));
    QProgressBar* own = window.ProgressBar1;
    // A plain bar over the window's own, alike in every property.
    auto* plain = new QProgressBar(own->parentWidget());
    plain->setGeometry(own->geometry());
    plain->setRange(own->minimum(), own->maximum());
    plain->setTextVisible(own->isTextVisible());
    QProgressBar* bars[] = {plain, own};

    // One unmeasured batch each: the first reports pay for caches once.
    for (QProgressBar* bar : bars) {
        Show(bar, bar == plain ? own : plain);
        ShowReports(bar, batch);
    }

    enum Way { Plain, Own };
    PairedRuns runs({QStringLiteral("QProgressBar (baseline)"),
                     QStringLiteral("the window's bar (IncrementalProgressBar)")});
    for (int round = 0; round < rounds; ++round) {
        for (const int way : runs.Order(round)) {
            Show(bars[way], bars[1 - way]);
            runs.Add(way, ShowReports(bars[way], batch));
        }
    }

    std::printf(
        "Progress reports painted on the window, each a new value and two turns of the event"
        " loop: %d rounds of %d reports, both bars once a round in rotated order, platform %s,"
        " style %s\n\n",
        rounds, batch, qgetenv("QT_QPA_PLATFORM").constData(), qPrintable(own->style()->name()));
    std::printf("%-42s %16s %14s %16s %9s\n", "", "ms/report median", "ms/report best",
                "time ratio median", "min");
    for (const int way : {Plain, Own}) {
        std::printf("%-42s %16.4f %14.4f %16.3f %9.3f\n",
                    qPrintable(way == Plain ? QStringLiteral("QProgressBar (baseline)")
                                            : QStringLiteral("the window's bar")),
                    runs.MedianSeconds(way) * 1000 / batch, runs.MinSeconds(way) * 1000 / batch,
                    runs.MedianRatio(way, Plain), runs.MinRatio(way, Plain));
    }
    std::printf(
        "\nthe window's bar / QProgressBar, time per report: median %.3f, min %.3f over"
        " %d rounds\n",
        runs.MedianRatio(Own, Plain), runs.MinRatio(Own, Plain), runs.Rounds());
    return 0;
}
