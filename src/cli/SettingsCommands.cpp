// set-language, print-page, set-sleep: the settings tab's three commands, each one request.

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "core/SharedState.h"
#include "settings/PrinterSettings.h"
#include "usb/DeviceIo.h"
#include "usb/PrinterSession.h"

int RunSetting(const CommandLine& line) {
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
    bool answered = true;
    QString failure = QStringLiteral("the printer did not answer: %1");
    if (line.command == QStringLiteral("set-language")) {
        SetLanguageCode(line.value);
        answered = DeviceTrafficHere().read > before.read;
    } else if (line.command == QStringLiteral("print-page")) {
        // The printer sends nothing back for a page: taking the request is all it can do.
        PrintInternalPage(line.value);
        answered = DeviceTrafficHere().written > before.written;
        failure = QStringLiteral("the printer did not take the request: %1");
    } else {
        PrintResult(QString::fromLatin1(SetSleepTime(line.value)));
        answered = DeviceTrafficHere().read > before.read;
    }
    if (!answered) {
        PrintError(failure.arg(LastDeviceError()));
        return kExitNoAnswer;
    }
    return kExitSuccess;
}
