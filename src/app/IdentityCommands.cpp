#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTextBlock>

#include "app/ClaimedPrinter.h"
#include "app/RestartWatch.h"
#include "app/TForm1.h"
#include "app/WindowCaption.h"
#include "app/WindowState.h"
#include "core/FileSave.h"
#include "core/RunContext.h"
#include "identity/IdentityCollection.h"
#include "identity/IdentityText.h"

namespace {

// The memo's text as the identity file and the clipboard take it: every line followed by CR LF.
// A line the memo only wraps on screen stays one line, so the identity text is never split.
QByteArray MemoText(const QPlainTextEdit* memo) {
    QByteArray text;
    if (memo->document()->isEmpty())
        return text;
    for (QTextBlock line = memo->document()->begin(); line.isValid(); line = line.next())
        text += line.text().toLatin1() + "\r\n";
    return text;
}

void SetIdentityButtonsEnabled(TForm1* form, bool enabled) {
    form->Button1->setEnabled(enabled);
    form->Button3->setEnabled(enabled);
    form->Button9->setEnabled(enabled);
    form->Button10->setEnabled(enabled);
}

}  // namespace

void TForm1::Button9Click(QObject* /*Sender*/) {
    // The identity names the firmware version the watch for the restart would read: the watch
    // ends first, and says so before this command's lines.
    RestartWatch::End();
    Memo1->clear();
    SetIdentityButtonsEnabled(this, false);
    // Declared after the buttons are disabled, so the device is closed before they come back.
    struct EnableButtonsAtEnd {
        TForm1* form;
        ~EnableButtonsAtEnd() { SetIdentityButtonsEnabled(form, true); }
    } enableAtEnd{this};
    ProgressBar1->setValue(0);

    ClaimedPrinter printer;
    // Declared after the session, so the input taken in finds the printer and the buttons held.
    const auto takeInputAtEnd = qScopeGuard([this] { TakeInWaitingInput(); });
    // A printer in boot-loader mode has no identity to give.
    if (!printer.Open(this) || printer.session.BootLoader())
        return;
    IdentityWatch watch;
    watch.progress = [this](int percent) { ProgressBar1->setValue(percent); };
    watch.serialRead = [](const QByteArray& serial) { PrinterSerial = serial; };
    const std::optional<QByteArray> text = CollectIdentityText(printer.session.Link(), watch);
    // A printer unplugged on the way has no identity to show; the log says so.
    if (!text)
        return;
    Memo1->appendPlainText(QString::fromLatin1(Base64Encode(*text)));
    ProgressBar1->setValue(100);
}

void TForm1::Button1Click(QObject* /*Sender*/) {
    ResetCaption();
    const QByteArray text = MemoText(Memo1);
    if (text.isEmpty()) {
        Run().Log("ID is empty!", 0);
        return;
    }
    QGuiApplication::clipboard()->setText(QString::fromLatin1(text));
    Run().Log("Copied to clipboard.", 0);
}

void TForm1::Button3Click(QObject* /*Sender*/) {
    ResetCaption();
    if (!PrinterSerial.isEmpty())
        SaveDialog1->selectFile(ProposedIdFileName(PrinterSerial));
    if (SaveDialog1->exec() != QDialog::Accepted)
        return;
    const QString fileName = SaveDialog1->selectedFiles().value(0);
    SaveFileNotThroughLink(fileName, MemoText(Memo1));
}
