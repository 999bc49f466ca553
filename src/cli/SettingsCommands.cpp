// set-language, print-page, set-sleep: the settings tab's three commands, each one request.

#include <QJsonObject>
#include <functional>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "settings/PrinterSettings.h"
#include "usb/PrinterSession.h"

namespace {

// How the program knows that a request reached the printer.
enum class Receipt {
    Reply,  // the printer answered it
    Taken,  // the printer took its bytes: for a request the printer does not answer
};

// Sends one settings request with `send` to the chosen printer.
int RunSettingRequest(const CommandLine& line, const PrinterContext& printers, Receipt receipt,
                      const std::function<void(PrinterLink&)>& send) {
    PrinterSession printer(printers, line.printer);
    if (!OpenChosenPrinter(printer))
        return ConnectFailureStatus(printer);
    // A boot-loader knows no settings; the request would only go unanswered.
    if (printer.BootLoader()) {
        PrintError(QStringLiteral(
            "the printer is in boot-loader mode: it takes no settings until it has firmware "
            "again. Send it the firmware with \"korvex-firmware upgrade FILE\"."));
        return kExitNoAnswer;
    }

    PrinterLink& link = printer.Link();
    const PrinterLink::Traffic before = link.Moved();
    send(link);
    const PrinterLink::Traffic after = link.Moved();
    if (receipt == Receipt::Reply && after.read <= before.read) {
        PrintError(QStringLiteral("the printer did not answer: %1").arg(link.Failure().text));
        return kExitNoAnswer;
    }
    if (receipt == Receipt::Taken && after.written <= before.written) {
        PrintError(
            QStringLiteral("the printer did not take the request: %1").arg(link.Failure().text));
        return kExitNoAnswer;
    }
    return kExitSuccess;
}

// With --json, the command's document: what was sent and what came back.
void PrintSettingJson(const CommandLine& line, const QString& setting, const QString& reply) {
    PrintJson(QJsonObject{
        {QStringLiteral("command"), line.command},
        {QStringLiteral("request"),
         QJsonObject{{QStringLiteral("setting"), setting}, {QStringLiteral("value"), line.value}}},
        {QStringLiteral("reply"), reply},
    });
}

}  // namespace

int RunSetLanguage(const CommandLine& line, const PrinterContext& printers) {
    const int status = RunSettingRequest(line, printers, Receipt::Reply, [&](PrinterLink& link) {
        SetLanguageCode(link, line.value);
    });
    if (status == kExitSuccess && line.json)
        PrintSettingJson(line, QStringLiteral("languageCode"), {});
    return status;
}

int RunPrintPage(const CommandLine& line, const PrinterContext& printers) {
    // The printer sends nothing back for a page: taking the request is all it can do.
    const int status = RunSettingRequest(line, printers, Receipt::Taken, [&](PrinterLink& link) {
        PrintInternalPage(link, line.value);
    });
    if (status == kExitSuccess && line.json)
        PrintSettingJson(line, QStringLiteral("internalPage"), {});
    return status;
}

int RunSetSleep(const CommandLine& line, const PrinterContext& printers) {
    QByteArray reply;
    const int status = RunSettingRequest(line, printers, Receipt::Reply, [&](PrinterLink& link) {
        reply = SetSleepTime(link, line.value);
    });
    // The reply is shown once the printer's answer is known to have come.
    if (status == kExitSuccess && line.json)
        PrintSettingJson(line, QStringLiteral("sleepMinutes"),
                         QString::fromLatin1(reply.mid(reply.indexOf(':') + 2)));
    else if (status == kExitSuccess || !reply.isEmpty())
        PrintResult(QString::fromLatin1(reply));
    return status;
}
