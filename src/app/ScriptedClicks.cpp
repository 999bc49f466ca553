#include "app/ScriptedClicks.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/ClaimedPrinter.h"
#include "app/Flash.h"
#include "app/RestartWatch.h"
#include "app/TForm1.h"
#include "app/TerminationSignals.h"
#include "usb/UsbIds.h"

namespace {

constexpr int kPollMs = 20;

void PrintLine(FILE* stream, const QByteArray& line) {
    std::fputs(line.constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

// Cancels whatever modal dialog is open and says what it showed.
class DialogCanceller {
public:
    DialogCanceller() {
        timer_.setInterval(kPollMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { CancelOpenDialog(); });
        timer_.start();
    }

    bool Cancelled() const { return cancelled_; }

private:
    void CancelOpenDialog() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr)
            return;
        QByteArray what = dialog->windowTitle().toLocal8Bit();
        if (const auto* box = qobject_cast<QMessageBox*>(dialog))
            what += ": " + box->text().toLocal8Bit();
        PrintLine(stderr, "Cancelled a dialog: " + what);
        cancelled_ = true;
        dialog->reject();
    }

    QTimer timer_;
    bool cancelled_ = false;
};

// Serves the sender's progress reports until it has ended, and the restart watch's lines until
// it has said how the upgrade went. Events are handled here directly rather than in a nested
// event loop: once the program is asked to end, a nested loop returns at once, and the wait
// would spin without ever serving the sender it waits for.
void WaitWhileSending() {
    QTimer tick;
    tick.start(kPollMs);
    while (Flash::Running() || RestartWatch::Running())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Its last lines, before the next click logs its own.
    RestartWatch::End();
}

// Brings the tab that holds `control` to the front, as the technician does before clicking.
void ShowTabOf(QWidget* control) {
    for (QWidget* widget = control; widget != nullptr; widget = widget->parentWidget()) {
        const int tab = Form1->PageControl1->indexOf(widget);
        if (tab >= 0) {
            Form1->PageControl1->setCurrentIndex(tab);
            return;
        }
    }
}

// What a click's command must leave behind to count as having ended as it should.
enum class Outcome {
    // Nothing beyond running without a dialog.
    Ran,
    // The identity text in Memo1.
    IdentityRead,
    // A firmware transfer that sent the whole image.
    TransferCompleted,
    // The printer connected, so the command's request went out.
    PrinterReached,
};

Outcome ExpectedOutcome(const QString& button) {
    if (button == QLatin1String("Button9"))
        return Outcome::IdentityRead;
    if (button == QLatin1String("Button10") || button == QLatin1String("Button4"))
        return Outcome::TransferCompleted;
    static const QStringList kSettings = {"Button5", "Button6", "Button7", "Button8", "Button11"};
    if (kSettings.contains(button))
        return Outcome::PrinterReached;
    return Outcome::Ran;
}

// The event log's messages from row `first` on, without their time stamps.
QStringList LoggedSince(int first) {
    static const QString kSeparator = QStringLiteral("] : ");
    QStringList messages;
    for (int i = first; i < Form1->ListBox1->count(); ++i) {
        const QString line = Form1->ListBox1->item(i)->text();
        messages.append(line.mid(line.indexOf(kSeparator) + kSeparator.size()));
    }
    return messages;
}

// Connecting logs the printer's device path as it opens the device and, when the open fails,
// the system's reason on the next line; every other way of not connecting (no printer, another
// make, the printer busy with another command) logs no path of ours at all.
bool PrinterReached(const QStringList& messages) {
    const QString openFailure = ClaimedPrinter::LastOpenFailure();
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (IsAcceptedVendorPath(messages[i].toLatin1()))
            return i + 1 == messages.size() || messages[i + 1] != openFailure;
    }
    return false;
}

// Clicks `button` and waits for its command, a firmware transfer included; false, said on
// stderr, when the command did not end as it should.
bool ClickAndCheck(QPushButton* button) {
    const QString name = button->objectName();
    const int firstRow = Form1->ListBox1->count();
    const Flash::Tally before = Flash::Transfers();
    // The command runs to its end inside the click, apart from the sender thread.
    button->click();
    WaitWhileSending();

    QByteArray failure;
    switch (ExpectedOutcome(name)) {
        case Outcome::Ran:
            break;
        case Outcome::IdentityRead:
            if (Form1->Memo1->toPlainText().isEmpty())
                failure = "no identity text was read";
            break;
        case Outcome::TransferCompleted: {
            const Flash::Tally after = Flash::Transfers();
            if (after.started == before.started)
                failure = "no firmware transfer started";
            else if (after.completed == before.completed)
                failure = "the firmware transfer did not complete";
            break;
        }
        case Outcome::PrinterReached:
            if (!PrinterReached(LoggedSince(firstRow)))
                failure = "the printer was not reached";
            break;
    }
    if (failure.isEmpty())
        return true;
    PrintLine(stderr, name.toLocal8Bit() + " did not end as it should: " + failure);
    return false;
}

// Clicks the buttons in order; false when one of them could not be clicked or its command did
// not end as it should. A button that cannot be clicked, or a termination signal, ends the
// clicking; a failed command does not.
bool ClickInOrder(const QStringList& buttonNames) {
    bool allEnded = true;
    for (const QString& name : buttonNames) {
        if (ReceivedTerminationSignal() != 0) {
            PrintLine(stderr, "Not clicked, the program is ending: " + name.toLocal8Bit());
            return false;
        }
        auto* button = Form1->findChild<QPushButton*>(name);
        if (button != nullptr)
            ShowTabOf(button);
        if (button == nullptr || !button->isVisible() || !button->isEnabled()) {
            PrintLine(stderr,
                      "Cannot click " + name.toLocal8Bit() +
                          (button == nullptr ? ": no such button" : ": it is hidden or disabled"));
            return false;
        }
        allEnded = ClickAndCheck(button) && allEnded;
    }
    return allEnded;
}

// A log line from the printer shows one character per byte and goes out as those bytes; a line
// holding a system message beyond Latin-1 goes out in the terminal's encoding, not as "?".
QByteArray LogLineBytes(const QString& line) {
    for (const QChar c : line) {
        if (c.unicode() > 0xFF)
            return line.toLocal8Bit();
    }
    return line.toLatin1();
}

// The event log's lines as they are written, from the first one on.
void EchoEventLog() {
    QListWidget* log = Form1->ListBox1;
    const auto print = [log](int first, int last) {
        for (int i = first; i <= last; ++i) PrintLine(stdout, LogLineBytes(log->item(i)->text()));
    };
    print(0, log->count() - 1);
    QObject::connect(log->model(), &QAbstractItemModel::rowsInserted, log,
                     [print](const QModelIndex&, int first, int last) { print(first, last); });
}

// The identity text and the settings replies hold one character per byte from the printer.
void PrintMemos() {
    const auto printMemo = [](const QByteArray& label, const QString& text) {
        if (text.isEmpty())
            return;
        for (const QString& line : text.split(QLatin1Char('\n')))
            PrintLine(stdout, label + ": " + line.toLatin1());
    };
    printMemo("Memo1", Form1->Memo1->toPlainText());
    printMemo("Memo2", Form1->Memo2->toPlainText());
}

}  // namespace

void StartScriptedClicks(const QStringList& buttonNames, bool quitWhenDone) {
    if (buttonNames.isEmpty() && !quitWhenDone)
        return;
    if (quitWhenDone)
        EchoEventLog();
    QTimer::singleShot(0, QCoreApplication::instance(), [buttonNames, quitWhenDone] {
        bool clean = false;
        {
            DialogCanceller canceller;
            clean = ClickInOrder(buttonNames);
            clean = clean && !canceller.Cancelled();
        }
        if (!quitWhenDone)
            return;
        PrintMemos();
        QCoreApplication::exit(clean ? 0 : 1);
    });
}
