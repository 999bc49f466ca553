#include "identity/IdentityCollection.h"

#include "acl/DeviceInfo.h"
#include "acl/OidAccess.h"
#include "core/Errors.h"
#include "core/RunContext.h"
#include "identity/IdentityText.h"

namespace {

std::optional<IdentityReadout> Collect(PrinterLink& link, const IdentityWatch& watch,
                                       IdentityMiss& miss);

}  // namespace

std::optional<QByteArray> CollectIdentityText(PrinterLink& link, const IdentityWatch& watch) {
    std::optional<IdentityReadout> readout = CollectIdentity(link, watch);
    if (!readout)
        return std::nullopt;
    return std::move(readout->text);
}

std::optional<IdentityReadout> CollectIdentity(PrinterLink& link, const IdentityWatch& watch,
                                               IdentityMiss* miss) {
    IdentityMiss why = IdentityMiss::None;
    std::optional<IdentityReadout> readout;
    try {
        readout = Collect(link, watch, why);
    } catch (const PrinterSilenceError&) {
        // Fields the printer never gave would come out as defaults that look genuine.
        link.Context().LogText(QString::fromLatin1(kPrinterSilentLine), 0);
        why = IdentityMiss::Silent;
    }
    if (miss != nullptr)
        *miss = why;
    return readout;
}

namespace {

std::optional<IdentityReadout> Collect(PrinterLink& link, const IdentityWatch& watch,
                                       IdentityMiss& miss) {
    // The window repaints the new log line and progress value between the printer queries
    // (through its context's wait hook).
    const RunContext& context = link.Context();
    auto advance = [&](int percent) {
        if (percent >= 0 && watch.progress)
            watch.progress(percent);
        context.Pump();
    };
    // Checked after each step, before its result is used: fields read from an unplugged printer
    // are empty or defaults, and an identity built of them would look genuine.
    auto disconnected = [&link, &context, &miss] {
        if (!link.Gone())
            return false;
        context.LogText(QString::fromLatin1(kPrinterDisconnectedLine), 0);
        miss = IdentityMiss::Disconnected;
        return true;
    };
    IdentityFields fields;

    fields.printName = GetPrintName(link);
    if (disconnected())
        return std::nullopt;
    context.Log("Model :" + fields.printName, 0);
    advance(15);

    const QByteArray serial = GetSerialNumber(link);
    if (disconnected())
        return std::nullopt;
    if (watch.serialRead)
        watch.serialRead(serial);
    advance(30);

    fields.memorySize = GetMemorySize(link);
    if (disconnected())
        return std::nullopt;
    context.Log("DDR MemSize :" + fields.memorySize + "MB", 0);
    advance(45);

    try {
        fields.modelCode = GetProductModel(link);
    } catch (const CommandError&) {
        // A value cut off by the unplug does not convert; that is not the printer's answer.
        if (disconnected())
            return std::nullopt;
        throw;
    }
    if (fields.modelCode.isEmpty()) {
        fields.modelCode = GetModelBlock(link);
        fields.memorySize = "0";
    }
    if (disconnected())
        return std::nullopt;
    advance(60);

    fields.macAddress = GetMacAddress(link);
    if (disconnected())
        return std::nullopt;
    advance(70);

    fields.firmwareVersion = GetFirmwareVersion(link);
    if (disconnected())
        return std::nullopt;
    context.Log("Firmware Version: " + fields.firmwareVersion, 0);
    advance(80);

    fields.engineVersion = GetEngineVersion(link);
    if (disconnected())
        return std::nullopt;
    context.Log("Engine Version: " + fields.engineVersion, 0);
    advance(90);

    fields.build = GetVersionFile(link);
    if (fields.build.isEmpty()) {
        fields.build = GetBuildBlock(link);
        fields.memorySize = GetMemoryBlock(link);
    }
    if (disconnected())
        return std::nullopt;
    context.Log("Build: " + fields.build, 0);
    advance(-1);

    if (fields.memorySize.isEmpty())
        fields.memorySize = "0";
    if (fields.macAddress.isEmpty())
        fields.macAddress = "0";
    if (fields.build.isEmpty())
        fields.build = "0";
    fields.serialNumber = serial;
    QByteArray text = IdentityText(fields);
    return IdentityReadout{std::move(fields), std::move(text)};
}

}  // namespace
