/*
 * Keeps two process-wide callbacks, each under its own mutex: a stop check that runs on whichever
 * thread asks, and a wait hook that runs only on the thread that installed it. Both are copied
 * under the lock and called after its release.
 */
#include "core/WaitHook.h"

#include <mutex>
#include <thread>

namespace {

std::mutex mutex;
std::function<void()> installedHook;
std::thread::id installer;

std::mutex stopMutex;
std::function<bool()> stopCheck;

}  // namespace

void SetStopCheck(std::function<bool()> check) {
    std::lock_guard lock(stopMutex);
    stopCheck = std::move(check);
}

bool StopRequested() {
    std::function<bool()> check;
    {
        std::lock_guard lock(stopMutex);
        // The copy stays valid even if another thread replaces the check during the call.
        check = stopCheck;
    }
    return check && check();
}

void SetWaitHook(std::function<void()> hook) {
    std::lock_guard lock(mutex);
    installedHook = std::move(hook);
    installer = installedHook ? std::this_thread::get_id() : std::thread::id();
}

bool WaitHookInstalledHere() {
    std::lock_guard lock(mutex);
    return installedHook && installer == std::this_thread::get_id();
}

void RunWaitHook() {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex);
        if (!installedHook || installer != std::this_thread::get_id())
            return;
        hook = installedHook;
    }
    // Called unlocked: the events it handles may install or remove the hook.
    hook();
}
