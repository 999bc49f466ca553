#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <thread>

// What one command runs with: where its event log goes, what says it was asked to stop, what
// keeps the window alive while it waits, and how long it waits for the printer. A program (or a
// test) makes one when it starts and hands it down to every routine that logs, waits or may be
// stopped; nothing below the programs keeps any of it for itself, so several commands can run
// in one process, each with its own log, stop and waits.
//
// The context belongs to the thread it was made on (the window's, the command line's only one):
// its log lines and its wait hook go there. A session opened on the window's thread is later
// handed to the firmware sender thread, where the hook does nothing and the lines are handed
// over instead.

// Where the event log's lines go: the full line for level 0 and an empty line for a trace (the
// window appends a non-empty line, then selects and scrolls to its last line either way).
using LogSink = std::function<void(const QString& line)>;

// The longest a slice of a wait lasts on the thread with the wait hook: short enough that the
// window never looks frozen.
inline constexpr std::chrono::milliseconds kWaitSlice{20};

// A wait on the printer may last the whole write wait (half a minute): a program asked to stop
// (a signal, a confirmed close) must not sit that out. Every wait looks at least this often
// whether a stop was asked for, and ends early, failing with ECANCELED, when it was.
inline constexpr std::chrono::milliseconds kStopLook{100};

// A printer answers a command within a second or two; five seconds of silence means no answer
// is coming, and the window must not look frozen for longer.
inline constexpr std::chrono::milliseconds kReadWait{5000};
// A printer busy writing a firmware block to flash may hold off the next one for a while; half
// a minute without taking a single byte means it is gone or hung.
inline constexpr std::chrono::milliseconds kWriteWait{30000};

// How long a read waits for the printer's answer and a write for the printer to take data.
struct DeviceWaits {
    std::chrono::milliseconds read = kReadWait;
    std::chrono::milliseconds write = kWriteWait;
};

struct RunContext {
    // The lines said on the context's own thread; none: the log is not shown.
    LogSink log;
    // A level-0 line said on another thread (the firmware sender's, the restart watch's), called
    // there: the window posts it to its own thread. None: such a line is not shown.
    LogSink logElsewhere;
    // Whether the command was asked to stop; called from any thread. None: nothing stops it.
    std::function<bool()> stop;
    // The window handles its pending events; run on the context's own thread only. Code below
    // the window never drives the event loop itself: without a hook (the command line, tests of
    // the core, fuzzers, benchmarks) a wait is one piece.
    std::function<void()> waitHook;
    DeviceWaits waits;
    // The thread the context was made on.
    std::thread::id home = std::this_thread::get_id();

    // A message from the printer, its bytes shown one character each (see LogLine). Levels
    // other than 0 are traces: they go to the trace category, the sink sees only an empty line.
    void Log(const QByteArray& message, int level) const;
    // A message in the program's own text: an operating-system error, a file name, a reason the
    // program gives, shown character for character as it is (see LogTextLine).
    void LogText(const QString& message, int level) const;

    bool StopAsked() const { return stop && stop(); }

    // True on the thread with the wait hook: only there is a wait worth slicing.
    bool PumpsHere() const { return waitHook && std::this_thread::get_id() == home; }
    // Runs the wait hook there; anywhere else it does nothing.
    void Pump() const {
        if (PumpsHere())
            waitHook();
    }
};
