#include "app/PrinterClaim.h"

#include <atomic>

#include "app/RestartWatch.h"
#include "core/RunContext.h"

namespace {
std::atomic_bool claimed = false;
}

PrinterClaim::PrinterClaim(const RunContext& context) {
    // A command on the printer ends the watch for its restart: the watch would connect to it.
    RestartWatch::End();
    bool expected = false;
    held_ = claimed.compare_exchange_strong(expected, true);
    if (!held_)
        context.Log("The printer is busy with another command. Try again when it has finished.", 0);
}

PrinterClaim::~PrinterClaim() {
    if (held_)
        claimed = false;
}

bool PrinterClaimed() {
    return claimed;
}
