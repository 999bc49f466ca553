#include "identity/IdentityCollection.h"

#include "acl/DeviceInfo.h"
#include "acl/OidAccess.h"
#include "core/Errors.h"
#include "core/EventLog.h"
#include "core/SharedState.h"
#include "core/WaitHook.h"
#include "identity/IdentityText.h"
#include "usb/DeviceIo.h"

namespace {

std::optional<IdentityReadout> Collect(const std::function<void(int percent)>& progress,
                                       IdentityMiss& miss);

}  // namespace

std::optional<QByteArray> CollectIdentityText(const std::function<void(int percent)>& progress) {
    std::optional<IdentityReadout> readout = CollectIdentity(progress);
    if (!readout)
        return std::nullopt;
    return std::move(readout->text);
}

std::optional<IdentityReadout> CollectIdentity(const std::function<void(int percent)>& progress,
                                               IdentityMiss* miss) {
    IdentityMiss why = IdentityMiss::None;
    std::optional<IdentityReadout> readout;
    try {
        readout = Collect(progress, why);
    } catch (const PrinterSilenceError&) {
        // Fields the printer never gave would come out as defaults that look genuine.
        AddLogText(QString::fromLatin1(kPrinterSilentLine), 0);
        why = IdentityMiss::Silent;
    }
    if (miss != nullptr)
        *miss = why;
    return readout;
}

namespace {

std::optional<IdentityReadout> Collect(const std::function<void(int percent)>& progress,
                                       IdentityMiss& miss) {
    // The window repaints the new log line and progress value between the printer queries
    // (through the wait hook it installed).
    auto advance = [&](int percent) {
        if (percent >= 0)
            progress(percent);
        RunWaitHook();
    };
    // Checked after each step, before its result is used: fields read from an unplugged printer
    // are empty or defaults, and an identity built of them would look genuine.
    auto disconnected = [&miss] {
        if (!DeviceGone(PrinterHandle))
            return false;
        AddLogText(QString::fromLatin1(kPrinterDisconnectedLine), 0);
        miss = IdentityMiss::Disconnected;
        return true;
    };
    IdentityFields fields;

    fields.printName = GetPrintName();
    if (disconnected())
        return std::nullopt;
    AddLog("Model :" + fields.printName, 0);
    advance(15);

    const QByteArray serial = GetSerialNumber();
    if (disconnected())
        return std::nullopt;
    PrinterSerial = serial;
    advance(30);

    fields.memorySize = GetMemorySize();
    if (disconnected())
        return std::nullopt;
    AddLog("DDR MemSize :" + fields.memorySize + "MB", 0);
    advance(45);

    try {
        fields.modelCode = GetProductModel();
    } catch (const CommandError&) {
        // A value cut off by the unplug does not convert; that is not the printer's answer.
        if (disconnected())
            return std::nullopt;
        throw;
    }
    if (fields.modelCode.isEmpty()) {
        fields.modelCode = GetModelBlock();
        fields.memorySize = "0";
    }
    if (disconnected())
        return std::nullopt;
    advance(60);

    fields.macAddress = GetMacAddress();
    if (disconnected())
        return std::nullopt;
    advance(70);

    fields.firmwareVersion = GetFirmwareVersion();
    if (disconnected())
        return std::nullopt;
    AddLog("Firmware Version: " + fields.firmwareVersion, 0);
    advance(80);

    fields.engineVersion = GetEngineVersion();
    if (disconnected())
        return std::nullopt;
    AddLog("Engine Version: " + fields.engineVersion, 0);
    advance(90);

    fields.build = GetVersionFile();
    if (fields.build.isEmpty()) {
        fields.build = GetBuildBlock();
        fields.memorySize = GetMemoryBlock();
    }
    if (disconnected())
        return std::nullopt;
    AddLog("Build: " + fields.build, 0);
    advance(-1);

    if (fields.memorySize.isEmpty())
        fields.memorySize = "0";
    if (fields.macAddress.isEmpty())
        fields.macAddress = "0";
    if (fields.build.isEmpty())
        fields.build = "0";
    fields.serialNumber = PrinterSerial;
    QByteArray text = IdentityText(fields);
    return IdentityReadout{std::move(fields), std::move(text)};
}

}  // namespace
