#include "app/ScriptedClicks.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/TForm1.h"
#include "firmware/Flash.h"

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

void WaitWhileSending() {
    while (Flash::Running()) {
        QEventLoop pause;
        QTimer::singleShot(kPollMs, &pause, &QEventLoop::quit);
        pause.exec();
    }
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

// Clicks the buttons in order; false when one of them could not be clicked.
bool ClickInOrder(const QStringList& buttonNames) {
    for (const QString& name : buttonNames) {
        auto* button = Form1->findChild<QPushButton*>(name);
        if (button != nullptr)
            ShowTabOf(button);
        if (button == nullptr || !button->isVisible() || !button->isEnabled()) {
            PrintLine(stderr,
                      "Cannot click " + name.toLocal8Bit() +
                          (button == nullptr ? ": no such button" : ": it is hidden or disabled"));
            return false;
        }
        // The command runs to its end inside the click, apart from the sender thread.
        button->click();
        WaitWhileSending();
    }
    return true;
}

// Each character the window shows stands for one byte from the printer or the program.
void PrintWhatTheWindowShows() {
    for (int i = 0; i < Form1->ListBox1->count(); ++i)
        PrintLine(stdout, Form1->ListBox1->item(i)->text().toLatin1());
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
    QTimer::singleShot(0, QCoreApplication::instance(), [buttonNames, quitWhenDone] {
        bool clean = false;
        {
            DialogCanceller canceller;
            clean = ClickInOrder(buttonNames);
            clean = clean && !canceller.Cancelled();
        }
        if (!quitWhenDone)
            return;
        PrintWhatTheWindowShows();
        QCoreApplication::exit(clean ? 0 : 1);
    });
}
