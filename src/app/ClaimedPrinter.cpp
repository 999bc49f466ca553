#include "app/ClaimedPrinter.h"

#include "app/PrinterChooser.h"
#include "app/TForm1.h"

namespace {

QString lastOpenFailure;

bool Noted(const PrinterSession& session, bool opened) {
    lastOpenFailure = opened ? QString() : session.Failure().text;
    return opened;
}

}  // namespace

ClaimedPrinter::ClaimedPrinter() : claim(Form1->Run()), session(Form1->Printers()) {}

bool ClaimedPrinter::Open(QWidget* parent) {
    if (!claim.Held())
        return false;
    const std::optional<QByteArray> choice = WindowPrinterChoice(parent);
    if (!choice)
        return false;
    session.Choose(*choice);
    return Noted(session, session.Open());
}

bool ClaimedPrinter::OpenPath(const QByteArray& path) {
    // Without the claim, the session is not touched and the noted failure stays as it was.
    return claim.Held() && Noted(session, session.OpenPath(path));
}

QString ClaimedPrinter::LastOpenFailure() {
    return lastOpenFailure;
}
