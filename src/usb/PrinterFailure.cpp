/*
 * Sorts an errno value into a failure kind with one stateless switch and returns it beside the
 * unchanged number and text.
 */
#include "usb/PrinterFailure.h"

#include <cerrno>

namespace {

FailureKind KindOf(int code, FailureStage stage, bool nodeless) {
    switch (code) {
        // A caller passing 0 gets a value that tests false, whatever its text says.
        case 0:
            return FailureKind::None;
        case EACCES:
        case EPERM:
            return FailureKind::NoAccess;
        case EBUSY:
        case EWOULDBLOCK:
            return FailureKind::Busy;
        case ETIMEDOUT:
            return FailureKind::Silent;
        case ECANCELED:
            return FailureKind::Stopped;
        case ENODEV:
            // ENODEV gives NoNode only when opening with `nodeless` set; otherwise it falls
            // through to NotFound when opening, Gone during an exchange.
            if (stage == FailureStage::Opening && nodeless)
                return FailureKind::NoNode;
            [[fallthrough]];
        case ENOENT:
        case ENXIO:
            return stage == FailureStage::Opening ? FailureKind::NotFound : FailureKind::Gone;
        case EIO:
            return stage == FailureStage::Opening ? FailureKind::Failed : FailureKind::Gone;
        default:
            return FailureKind::Failed;
    }
}

}  // namespace

PrinterFailure FailureOf(int code, const QString& text, FailureStage stage, bool nodeless) {
    return {KindOf(code, stage, nodeless), code, text};
}

// The code stays 0 here, so only the kind shows that something failed.
PrinterFailure FailureOf(FailureKind kind, const QString& text) {
    return {kind, 0, text};
}
