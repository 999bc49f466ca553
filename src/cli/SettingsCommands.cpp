// set-language, print-page, set-sleep: the settings tab's three commands, each one request.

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

}  // namespace

int RunSetLanguage(const CommandLine& line, const PrinterContext& printers) {
    return RunSettingRequest(line, printers, Receipt::Reply,
                             [&](PrinterLink& link) { SetLanguageCode(link, line.value); });
}

int RunPrintPage(const CommandLine& line, const PrinterContext& printers) {
    // The printer sends nothing back for a page: taking the request is all it can do.
    return RunSettingRequest(line, printers, Receipt::Taken,
                             [&](PrinterLink& link) { PrintInternalPage(link, line.value); });
}

int RunSetSleep(const CommandLine& line, const PrinterContext& printers) {
    return RunSettingRequest(line, printers, Receipt::Reply, [&](PrinterLink& link) {
        PrintResult(QString::fromLatin1(SetSleepTime(link, line.value)));
    });
}
