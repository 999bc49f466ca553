#include "app/ClaimedPrinter.h"

namespace {

QString lastOpenFailure;

bool Noted(const PrinterSession& session, bool opened) {
    lastOpenFailure = opened ? QString() : session.Failure().text;
    return opened;
}

}  // namespace

bool ClaimedPrinter::Open() {
    return claim.Held() && Noted(session, session.Open());
}

bool ClaimedPrinter::OpenPath(const QByteArray& path) {
    return claim.Held() && Noted(session, session.OpenPath(path));
}

QString ClaimedPrinter::LastOpenFailure() {
    return lastOpenFailure;
}
