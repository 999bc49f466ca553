#pragma once

#include <atomic>
#include <functional>

// Runs `fn` on the window's thread and waits until it has run. Called on the window's thread
// itself, it runs `fn` at once. When `abandon` becomes true while waiting (the window is
// closing and waits for the caller's thread to end), the call stops waiting and returns false,
// and `fn` is then never run; otherwise it returns true once `fn` has run.
bool Synchronize(const std::function<void()>& fn, const std::atomic_bool* abandon = nullptr);
