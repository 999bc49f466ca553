#include "cli/StopSignals.h"

#include <atomic>
#include <csignal>

namespace {

// SIGHUP: the terminal or the ssh connection the program was started from went away.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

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
    // A reader that went away (a pipe into "head") makes writes to stdout or stderr fail rather
    // than end the program in the middle of a firmware block; the console notices the failure.
    std::signal(SIGPIPE, SIG_IGN);
    for (const int signal : kStopSignals) {
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted device waits go on waiting (they are bounded); the command looks at the
        // flag at its next step. No open waits at all (a file that is no regular file is
        // refused before it is opened, and nothing is opened in a way that waits for a pipe's
        // other end), so a restarted call never outlasts the first signal.
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

int StopSignal() {
    return received.load();
}
