/*
 * Turns clicks on the settings buttons into printer requests. Before sending, each handler opens a
 * PrinterSession and gives up quietly when that fails; the request calls take no session argument,
 * so they must come after a successful Open. Two handlers assign an OID as text, the others send
 * an ACL command with a parameter block, and two of those put the reply in Memo2.
 */
#include <QMessageBox>

#include "acl/AclCommand.h"
#include "acl/AclExchange.h"
#include "acl/OidAccess.h"
#include "core/Conversions.h"
#include "core/SharedState.h"
#include "app/TForm1.h"
#include "settings/SleepTime.h"
#include "usb/PrinterSession.h"

namespace {

// Masking keeps the low 8 bits of the value: 300 goes out as 44, and -1 as 255.
QByteArray Parameters(AclCommand command, int value = 0) {
    return AclParameterBytes(command, static_cast<uint8_t>(value & 0xFF));
}

}  // namespace

void TForm1::Button5Click(QObject* /*Sender*/) {
    const int language = ComboBox1->currentIndex();
    // A combo box with nothing selected gives -1, which the mask below would turn into language
    // 255.
    if (language == -1) {
        QMessageBox::information(this, QString::fromLatin1(kApplicationTitle),
                                 QStringLiteral("Select Language!"));
        return;
    }
    PrinterSession printer;
    if (!printer.Open()) return;
    SetOid("OID_PLATFORM_LANGUAGE_CODE=" + QByteArray::number(language & 0xFF));
}

void TForm1::Button6Click(QObject* /*Sender*/) {
    // No page chosen sends page 255; the printer decides what that prints.
    const QByteArray parameters = Parameters(AclCommand::PrintInternalPage, ComboBox2->currentIndex());
    PrinterSession printer;
    if (!printer.Open()) return;
    SendAclDataNoReply(AclCode(AclCommand::PrintInternalPage), parameters, kAclParameterCount);
}

void TForm1::Button7Click(QObject* /*Sender*/) {
    // Bad text throws here, so the handler ends before a session is opened.
    const int32_t minutes = ParseSleepMinutes(ComboBox3->currentText());
    const QByteArray parameters = Parameters(AclCommand::SetSleepTime, minutes);
    PrinterSession printer;
    if (!printer.Open()) return;
    const QByteArray reply =
        SendAclData(AclCode(AclCommand::SetSleepTime), parameters, kAclParameterCount);
    Memo2->setPlainText(QString::fromLatin1("Set Sleep Time: " + TextToHex(reply)));
}

void TForm1::Button8Click(QObject* /*Sender*/) {
    PrinterSession printer;
    if (!printer.Open()) return;
    SetOid("OID_PLATFORM_RESTORE_FLAG=1");
}

void TForm1::Button11Click(QObject* /*Sender*/) {
    PrinterSession printer;
    if (!printer.Open()) return;
    const QByteArray reply =
        SendAclData(AclCode(AclCommand::ClearPageCounters), Parameters(AclCommand::ClearPageCounters),
                    kAclParameterCount);
    Memo2->setPlainText(QString::fromLatin1("Clear Page Counter: " + reply));
}
