#include "acl/DeviceInfo.h"

#include <algorithm>

#include "acl/AclCommand.h"
#include "acl/AclExchange.h"
#include "acl/InfoPayloads.h"
#include "core/Conversions.h"
#include "core/SharedState.h"
#include "core/WaitHook.h"
#include "usb/DeviceIo.h"

namespace {

constexpr int kMaxPathLength = 255;

QByteArray ReadNextTransfer() {
    char buffer[kReplyBlockSize];
    const int count = ReadDevice(PrinterHandle, buffer, kReplyBlockSize);
    return BytesToText(buffer, count, 0);
}

}  // namespace

QByteArray GetModelBlock() {
    const QByteArray payload =
        SendAclData(AclCode(AclCommand::ModelBlock), AclParameterBytes(AclCommand::ModelBlock),
                    kAclParameterCount);
    return ModelCodeFromPayload(payload);
}

int ReadPrinterFile(const QByteArray& path, QByteArray& text) {
    text.clear();
    // Its length travels in one byte: a longer path would make the printer misread the request.
    if (path.size() > kMaxPathLength)
        return 0;
    const QByteArray block =
        AclParameterBytes(AclCommand::ReadFile, static_cast<uint8_t>(path.size())) + path;
    const QByteArray payload =
        SendAclData(AclCode(AclCommand::ReadFile), block, static_cast<uint32_t>(block.size()));
    const int32_t size = FileSizeFromPayload(payload);
    // The window handles its pending events once before the content comes.
    RunWaitHook();

    // A printer that announces a huge file and keeps sending would hold the window and fill
    // memory for as long as it sends: reading stops at the limit, and what the printer still
    // sends is dropped before the next request.
    const int64_t wanted = std::min<int64_t>(size, kPrinterFileLimit);
    QList<QByteArray> chunks;
    int64_t received = 0;
    while (wanted > received) {
        const QByteArray chunk = ReadNextTransfer();
        // A printer that announced more than it sends would otherwise hold the window forever.
        if (chunk.isEmpty())
            break;
        received += chunk.size();
        chunks.append(chunk);
        // Transfers that follow each other closely never make a read wait: the window's events
        // get their turn here.
        RunWaitHook();
    }
    text = PrinterFileText(chunks).left(kPrinterFileLimit);
    return static_cast<int>(text.size());
}

QByteArray GetVersionFile() {
    QByteArray text;
    if (ReadPrinterFile(kVersionFilePath, text) == 0)
        return {};
    const QList<QByteArray> lines = SplitLines(text);
    return lines.size() >= 2 ? lines[1] : QByteArray();
}

QByteArray GetBuildBlock() {
    SendAclData(AclCode(AclCommand::BuildBlock), AclParameterBytes(AclCommand::BuildBlock),
                kAclParameterCount);
    // The build text comes in its own transfer, whatever the answer was.
    return ReadNextTransfer();
}

QByteArray GetMemoryBlock() {
    const QByteArray payload =
        SendAclData(AclCode(AclCommand::MemoryBlock), AclParameterBytes(AclCommand::MemoryBlock),
                    kAclParameterCount);
    return MemoryValueFromPayload(payload);
}
