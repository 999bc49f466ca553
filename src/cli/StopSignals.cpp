#include "cli/StopSignals.h"

#include <atomic>
#include <csignal>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");

void OnStopSignal(int signal) {
    int none = 0;
    if (received.compare_exchange_strong(none, signal))
        return;
    // Asked twice: the technician does not want to wait for the orderly end.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void CatchStopSignals() {
    for (const int signal : kStopSignals) {
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted device waits go on waiting (they are bounded); the command looks at the
        // flag at its next step.
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

int StopSignal() {
    return received.load();
}
