/*
 * Lets one holder at a time have the printer through a single atomic flag, set by
 * compare-and-exchange: a caller that finds it set is refused at once and does not wait.
 */
#include "app/PrinterClaim.h"

#include <atomic>

#include "core/RunContext.h"

namespace {
std::atomic_bool claimed = false;
}

PrinterClaim::PrinterClaim(const RunContext& context) {
    bool expected = false;
    held_ = claimed.compare_exchange_strong(expected, true);
    if (!held_)
        context.Log("The printer is busy with another command. Try again when it has finished.", 0);
}

PrinterClaim::~PrinterClaim() {
    // A refused claim must not clear another holder's flag.
    if (held_)
        claimed = false;
}

bool PrinterClaimed() {
    return claimed;
}

std::shared_ptr<void> HoldPrinterQuietly() {
    bool expected = false;
    if (!claimed.compare_exchange_strong(expected, true))
        return nullptr;
    return std::shared_ptr<void>(&claimed, [](void*) { claimed = false; });
}
