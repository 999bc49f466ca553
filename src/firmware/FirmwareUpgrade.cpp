#include "firmware/FirmwareUpgrade.h"

#include "core/EventLog.h"
#include "core/SharedState.h"
#include "firmware/FirmwareFile.h"
#include "firmware/FirmwareLoad.h"
#include "firmware/UpgradePrompt.h"
#include "usb/PrinterSession.h"

bool LoadFirmwareImage(PrinterSession& printer, const QString& fileName) {
    FirmwareFileLoad file = LoadFirmwareFile(fileName);
    if (!file.image) {
        AddLogText(file.refusal, 0);
        return false;
    }
    FirmwareImage = std::move(file.image);
    printer.HoldFirmwareImage();
    return true;
}

bool PrepareLoadedImage(PrinterSession& printer, const QString& fileName) {
    if (IsFwrFile(*FirmwareImage, fileName)) {
        int32_t payloadEnd = kNoPayloadEnd;
        FindPayloadEnd(*FirmwareImage, payloadEnd);
        if (!ExtractFirmware(payloadEnd)) {
            AddLog("Extract error!", 0);
            return false;
        }
        if (!BootLoaderMode)
            ShowUpgradePrompt();
        return true;
    }
    if (!BootLoaderMode)
        ShowUpgradePrompt();
    // A raw image goes to a freshly opened device.
    printer.Close();
    return printer.Open();
}
