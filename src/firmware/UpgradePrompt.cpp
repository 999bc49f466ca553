#include "firmware/UpgradePrompt.h"

#include "acl/OidAccess.h"
#include "core/Errors.h"
#include "core/RunContext.h"

namespace {

// The models whose printers ask the technician to confirm an upgrade on their panel.
constexpr const char* kPromptModelPrefixes[] = {"P25", "P22", "P26", "S20",
                                                "M62", "M65", "M66", "MS6"};

}  // namespace

bool NeedsUpgradePrompt(const QByteArray& printName) {
    const QByteArray prefix = printName.left(3);
    if (prefix.size() < 3)
        return false;
    for (const char* model : kPromptModelPrefixes) {
        if (prefix == model)
            return true;
    }
    return false;
}

QByteArray ShowUpgradePrompt(PrinterLink& link) {
    // A printer that does not say its name is sent the firmware all the same, without the
    // prompt: a printer that stopped answering queries may still take an image.
    QByteArray printName;
    try {
        printName = GetPrintName(link);
    } catch (const PrinterSilenceError&) {
    }
    if (!NeedsUpgradePrompt(printName))
        return printName;
    link.Context().Log("Please, confirm firmware upgrade!", 0);
    link.Context().Log("Printer: Cancel/Continue button;", 0);
    link.Context().Log("MFP: Start (<|>) button.", 0);
    return printName;
}
