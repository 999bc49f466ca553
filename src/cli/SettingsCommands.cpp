// set-language, print-page, set-sleep: the settings tab's three commands, each one request.

#include <functional>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "core/SharedState.h"
#include "settings/PrinterSettings.h"
#include "usb/DeviceIo.h"
#include "usb/PrinterSession.h"

namespace {

// How the program knows that a request reached the printer.
enum class Receipt {
    Reply,  // the printer answered it
    Taken,  // the printer took its bytes: for a request the printer does not answer
};

// Sends one settings request with `send` to the chosen printer.
int RunSettingRequest(Receipt receipt, const std::function<void()>& send) {
    PrinterSession printer;
    if (!printer.Open())
        return ConnectFailureStatus();
    // A boot-loader knows no settings; the request would only go unanswered.
    if (BootLoaderMode) {
        PrintError(QStringLiteral(
            "the printer is in boot-loader mode: it takes no settings until it has firmware "
            "again. Send it the firmware with \"korvex-firmware upgrade FILE\"."));
        return kExitNoAnswer;
    }

    const DeviceTraffic before = DeviceTrafficHere();
    send();
    const DeviceTraffic after = DeviceTrafficHere();
    if (receipt == Receipt::Reply && after.read <= before.read) {
        PrintError(QStringLiteral("the printer did not answer: %1").arg(LastDeviceError()));
        return kExitNoAnswer;
    }
    if (receipt == Receipt::Taken && after.written <= before.written) {
        PrintError(
            QStringLiteral("the printer did not take the request: %1").arg(LastDeviceError()));
        return kExitNoAnswer;
    }
    return kExitSuccess;
}

}  // namespace

int RunSetLanguage(const CommandLine& line) {
    return RunSettingRequest(Receipt::Reply, [&] { SetLanguageCode(line.value); });
}

int RunPrintPage(const CommandLine& line) {
    // The printer sends nothing back for a page: taking the request is all it can do.
    return RunSettingRequest(Receipt::Taken, [&] { PrintInternalPage(line.value); });
}

int RunSetSleep(const CommandLine& line) {
    return RunSettingRequest(Receipt::Reply,
                             [&] { PrintResult(QString::fromLatin1(SetSleepTime(line.value))); });
}
