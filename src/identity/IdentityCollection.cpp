#include "identity/IdentityCollection.h"

#include <QCoreApplication>

#include "acl/DeviceInfo.h"
#include "acl/OidAccess.h"
#include "app/EventLog.h"
#include "app/SharedState.h"
#include "identity/IdentityText.h"

QByteArray CollectIdentityText(const std::function<void(int percent)>& progress) {
    // The window repaints the new log line and progress value between the printer queries.
    auto advance = [&](int percent) {
        if (percent >= 0) progress(percent);
        QCoreApplication::processEvents();
    };
    IdentityFields fields;

    fields.printName = GetPrintName();
    AddLog("Model :" + fields.printName, 0);
    advance(15);

    PrinterSerial = GetSerialNumber();
    advance(30);

    fields.memorySize = GetMemorySize();
    AddLog("DDR MemSize :" + fields.memorySize + "MB", 0);
    advance(45);

    fields.modelCode = GetProductModel();
    if (fields.modelCode.isEmpty()) {
        fields.modelCode = GetModelBlock();
        fields.memorySize = "0";
    }
    advance(60);

    fields.macAddress = GetMacAddress();
    advance(70);

    fields.firmwareVersion = GetFirmwareVersion();
    AddLog("Firmware Version: " + fields.firmwareVersion, 0);
    advance(80);

    fields.engineVersion = GetEngineVersion();
    AddLog("Engine Version: " + fields.engineVersion, 0);
    advance(90);

    fields.build = GetVersionFile();
    if (fields.build.isEmpty()) {
        fields.build = GetBuildBlock();
        fields.memorySize = GetMemoryBlock();
    }
    AddLog("Build: " + fields.build, 0);
    advance(-1);

    if (fields.memorySize.isEmpty()) fields.memorySize = "0";
    if (fields.macAddress.isEmpty()) fields.macAddress = "0";
    if (fields.build.isEmpty()) fields.build = "0";
    fields.serialNumber = PrinterSerial;
    return IdentityText(fields);
}
