#pragma once

#include <chrono>
#include <functional>

// A command runs on the window's thread and sometimes holds it: waiting for the printer's
// answer, for the printer to take a request, for a file that is still coming, or inflating an
// image. So that the window keeps repainting and stays movable meanwhile, waits run in short
// slices and long steps end with a pause, and at each of these points the code calls
// RunWaitHook(): the window installs a hook there that handles its pending events. Code below
// the window never drives the event loop itself; without a hook (the command line, tests of
// the core, fuzzers, benchmarks) nothing happens there and a wait is one piece.

// The longest a slice of a wait lasts: short enough that the window never looks frozen.
inline constexpr std::chrono::milliseconds kWaitSlice{20};

// Installs the hook for the calling thread (the window's); an empty function removes it.
void SetWaitHook(std::function<void()> hook);

// True when the calling thread installed the hook: only then is a wait worth slicing.
bool WaitHookInstalledHere();

// Runs the hook when the calling thread installed it. On any other thread (the firmware
// sender's), or with no hook, it does nothing.
void RunWaitHook();

// A wait on the printer may last the whole write wait (half a minute): a program asked to stop
// (a signal, a confirmed close) must not sit that out. Every wait looks at least this often
// whether a stop was asked for, and ends early, failing with ECANCELED, when it was.
inline constexpr std::chrono::milliseconds kStopLook{100};

// Installs what says that the program was asked to stop; callable from any thread (the firmware
// sender's too), and installed once, before any printer is opened. Without one, nothing stops.
void SetStopCheck(std::function<bool()> check);
bool StopRequested();
