#include "app/TerminationSignals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>

#include "app/Flash.h"
#include "app/PrinterClaim.h"
#include "core/ExitStatus.h"

namespace {

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kPollMs = 20;

// The signal handler may only write to a descriptor; the window thread reads the other end.
// Both ends are non-blocking: a burst of signals must never block the handler.
int signalPipe[2] = {-1, -1};
// Read and written on the window thread only.
int received = 0;

void OnTerminationSignal(int signal) {
    const int savedErrno = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// A command holds the printer from its start to its end, the firmware sender included; with
// none left, nothing is running inside a nested event loop either.
bool NothingRunning() {
    return !Flash::Running() && !PrinterClaimed();
}

// A question or a file chooser would hold its command, and so the end, until someone answers.
void CancelOpenDialog() {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        dialog->reject();
}

void EndWhenNothingRuns() {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(kPollMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        CancelOpenDialog();
        if (!NothingRunning())
            return;
        timer->stop();
        QCoreApplication::exit(ExitStatusForSignal(received));
    });
    timer->start();
}

void OnSignalArrived() {
    const bool first = received == 0;
    char byte = 0;
    while (read(signalPipe[0], &byte, 1) == 1) {
        if (received == 0)
            received = byte;
    }
    if (!first || received == 0)
        return;
    // The upgrade cannot go on once the program is going away: the technician sees how far it
    // got and why it stopped, and starts it again.
    Flash::EndTransfers(QStringLiteral("the program was ended by a signal"));
    EndWhenNothingRuns();
}

}  // namespace

void EndOnTerminationSignals() {
    if (signalPipe[0] >= 0)
        return;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return;
    auto* notifier =
        new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, OnSignalArrived);
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // The window thread's calls go on after the handler: none of them waits without bound (no
    // open waits for a pipe's other end), so the event loop soon reads the signal's byte.
    action.sa_flags = SA_RESTART;
    for (const int signal : kTerminationSignals) sigaction(signal, &action, nullptr);
}

int ReceivedTerminationSignal() {
    return received;
}
