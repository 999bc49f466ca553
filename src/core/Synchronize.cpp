/*
 * Queues a function on the application's thread and blocks the caller on a shared rendezvous until
 * it has run. Its mutex settles the race between running the function and giving up on it.
 */
#include "core/Synchronize.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

struct Rendezvous {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    bool abandoned = false;
};

}  // namespace

bool Synchronize(const std::function<void()>& fn, const std::atomic_bool* abandon) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return false;
    if (QThread::currentThread() == app->thread()) {
        fn();
        return true;
    }
    // Shared so that an abandoned wait leaves nothing dangling for the queued call.
    auto rendezvous = std::make_shared<Rendezvous>();
    QMetaObject::invokeMethod(
        app,
        [rendezvous, fn] {
            // Held while `fn` runs, so a waiter cannot give up halfway: it finds `done` set, or
            // marks the call abandoned before it starts.
            std::unique_lock lock(rendezvous->mutex);
            if (rendezvous->abandoned)
                return;
            fn();
            rendezvous->done = true;
            rendezvous->done_changed.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock lock(rendezvous->mutex);
    while (!rendezvous->done) {
        if (abandon != nullptr && abandon->load()) {
            rendezvous->abandoned = true;
            return false;
        }
        // Nothing signals a change of `abandon`, so the wait wakes about every 20 ms to look.
        rendezvous->done_changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}
