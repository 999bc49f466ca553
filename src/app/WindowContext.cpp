#include "app/WindowContext.h"

#include <QCoreApplication>
#include <QMutex>
#include <QQueue>
#include <QThread>

#include "acl/OidAccess.h"
#include "app/Flash.h"
#include "app/LogListView.h"
#include "app/RestartWatch.h"
#include "app/TForm1.h"

namespace {

// The lines said on other threads that the window has not shown yet, oldest first.
QMutex elsewhereMutex;
QQueue<QString> saidElsewhere;

void ShowInWindow(const QString& line) {
    if (Form1 != nullptr)
        ShowLogLine(Form1->ListBox1, line);
}

}  // namespace

void ShowLinesSaidElsewhere() {
    for (;;) {
        QString line;
        {
            QMutexLocker lock(&elsewhereMutex);
            if (saidElsewhere.isEmpty())
                return;
            line = saidElsewhere.dequeue();
        }
        ShowInWindow(line);
    }
}

RunContext WindowRunContext(DeviceWaits waits) {
    RunContext run;
    // A line said elsewhere before one said here is shown before it.
    run.log = [](const QString& line) {
        ShowLinesSaidElsewhere();
        ShowInWindow(line);
    };
    run.logElsewhere = [](const QString& line) {
        {
            QMutexLocker lock(&elsewhereMutex);
            saidElsewhere.enqueue(line);
        }
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &ShowLinesSaidElsewhere, Qt::QueuedConnection);
    };
    // A stopping sender does not sit out a wait on a printer that takes nothing, nor an ended
    // restart watch its version read. Only their own waits: a command on the window's thread
    // ends its exchange, and its close is asked after it.
    run.stop = [] {
        return QThread::currentThread() != qApp->thread() &&
               (Flash::StopAsked() || RestartWatch::EndAsked());
    };
    run.waitHook = [] {
        if (Form1 != nullptr)
            Form1->WaitOnPrinter();
    };
    run.waits = waits;
    return run;
}

PrinterContext WindowPrinterContext(PrinterAccess& access, DeviceWaits waits) {
    return {WindowRunContext(waits), access,
            [](PrinterLink& link) { return GetSerialNumber(link); }};
}
