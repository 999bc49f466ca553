/*
 * Checks that a function handed over by a worker thread runs on the window thread, whose part the
 * test's own thread plays. It covers a handover that completes, a direct call and one that is
 * abandoned.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include "core/Synchronize.h"

namespace {

// Keeps the window thread handling events, without which the worker's function would never get its
// turn. It gives up after five seconds, so callers check the outcome themselves.
void PumpUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(Synchronize, RunsOnTheWindowThreadAndWaitsForIt) {
    QThread* windowThread = QThread::currentThread();
    QThread* ranOn = nullptr;
    bool returned = false;
    bool ranBeforeReturn = false;
    QThread* worker = QThread::create([&] {
        returned = Synchronize([&] { ranOn = QThread::currentThread(); });
        // Read on the worker right after the call returns, so it is true only if Synchronize
        // waited for the function.
        ranBeforeReturn = ranOn != nullptr;
    });
    worker->start();
    PumpUntil([&] { return worker->isFinished(); });
    ASSERT_TRUE(worker->wait(1000));
    delete worker;
    EXPECT_TRUE(returned);
    EXPECT_TRUE(ranBeforeReturn);
    EXPECT_EQ(ranOn, windowThread);
}

TEST(Synchronize, RunsAtOnceOnTheWindowThread) {
    int runs = 0;
    EXPECT_TRUE(Synchronize([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
}

TEST(Synchronize, GivesUpWhenAbandonedWhileTheWindowThreadWaits) {
    // The window thread is blocked waiting for the worker (as when the window closes during a
    // transfer): the worker must not deadlock, and the function must never run afterwards.
    std::atomic_bool abandon = false;
    bool returned = true;
    int runs = 0;
    QThread* worker = QThread::create([&] { returned = Synchronize([&] { ++runs; }, &abandon); });
    worker->start();
    // Gives the worker time to start waiting; no events are handled meanwhile.
    QThread::msleep(50);
    abandon = true;
    ASSERT_TRUE(worker->wait(5000));
    delete worker;
    EXPECT_FALSE(returned);
    // Would deliver a call still queued, so runs staying 0 shows that it was dropped.
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
}

}  // namespace
