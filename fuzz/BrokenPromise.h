#pragma once

#include <cstdio>
#include <cstdlib>

// A fuzzer stops on a broken promise of the code under test as it stops on a crash: the input
// is kept, and the promise named.
inline void Expect(bool condition, const char* promise) {
    if (condition)
        return;
    std::fprintf(stderr, "broken: %s\n", promise);
    std::abort();
}
