// The settings tab's handlers: each connects, makes its one request and shows the reply.

#include <QMessageBox>

#include "app/ClaimedPrinter.h"
#include "app/TForm1.h"
#include "core/ProgramVersion.h"
#include "settings/PrinterSettings.h"
#include "settings/SleepTime.h"

void TForm1::Button5Click(QObject* /*Sender*/) {
    const int language = ComboBox1->currentIndex();
    if (language == -1) {
        QMessageBox::information(this, QString::fromLatin1(kApplicationTitle),
                                 QStringLiteral("Select Language!"));
        return;
    }
    ClaimedPrinter printer;
    if (!printer.Open(this))
        return;
    SetLanguageCode(printer.session.Link(), language);
}

void TForm1::Button6Click(QObject* /*Sender*/) {
    // No page chosen sends page 255; the printer decides what that prints.
    const int page = ComboBox2->currentIndex();
    ClaimedPrinter printer;
    if (!printer.Open(this))
        return;
    PrintInternalPage(printer.session.Link(), page);
}

void TForm1::Button7Click(QObject* /*Sender*/) {
    const int32_t minutes = ParseSleepMinutes(ComboBox3->currentText());
    ClaimedPrinter printer;
    if (!printer.Open(this))
        return;
    Memo2->setPlainText(QString::fromLatin1(SetSleepTime(printer.session.Link(), minutes)));
}

void TForm1::Button8Click(QObject* /*Sender*/) {
    ClaimedPrinter printer;
    if (!printer.Open(this))
        return;
    RestoreFactorySettings(printer.session.Link());
}

void TForm1::Button11Click(QObject* /*Sender*/) {
    ClaimedPrinter printer;
    if (!printer.Open(this))
        return;
    Memo2->setPlainText(QString::fromLatin1(ClearPageCounters(printer.session.Link())));
}
