// The settings tab's handlers: each connects, makes its one request and shows the reply.

#include <QMessageBox>

#include "app/TForm1.h"
#include "core/SharedState.h"
#include "settings/PrinterSettings.h"
#include "settings/SleepTime.h"
#include "usb/PrinterSession.h"

void TForm1::Button5Click(QObject* /*Sender*/) {
    const int language = ComboBox1->currentIndex();
    if (language == -1) {
        QMessageBox::information(this, QString::fromLatin1(kApplicationTitle),
                                 QStringLiteral("Select Language!"));
        return;
    }
    PrinterSession printer;
    if (!printer.Open())
        return;
    SetLanguageCode(language);
}

void TForm1::Button6Click(QObject* /*Sender*/) {
    // No page chosen sends page 255; the printer decides what that prints.
    const int page = ComboBox2->currentIndex();
    PrinterSession printer;
    if (!printer.Open())
        return;
    PrintInternalPage(page);
}

void TForm1::Button7Click(QObject* /*Sender*/) {
    const int32_t minutes = ParseSleepMinutes(ComboBox3->currentText());
    PrinterSession printer;
    if (!printer.Open())
        return;
    Memo2->setPlainText(QString::fromLatin1(SetSleepTime(minutes)));
}

void TForm1::Button8Click(QObject* /*Sender*/) {
    PrinterSession printer;
    if (!printer.Open())
        return;
    RestoreFactorySettings();
}

void TForm1::Button11Click(QObject* /*Sender*/) {
    PrinterSession printer;
    if (!printer.Open())
        return;
    Memo2->setPlainText(QString::fromLatin1(ClearPageCounters()));
}
