#include "acl/DeviceInfo.h"

#include <algorithm>

#include "acl/AclCommand.h"
#include "acl/AclExchange.h"
#include "acl/InfoPayloads.h"
#include "core/Conversions.h"
#include "core/Errors.h"
#include "core/RunContext.h"
#include "usb/DeviceIo.h"

namespace {

constexpr int kMaxPathLength = 255;

}  // namespace

QByteArray GetModelBlock(PrinterLink& link) {
    const QByteArray payload =
        SendAclData(link, AclCode(AclCommand::ModelBlock),
                    AclParameterBytes(AclCommand::ModelBlock), kAclParameterCount);
    return ModelCodeFromPayload(payload);
}

int ReadPrinterFile(PrinterLink& link, const QByteArray& path, QByteArray& text) {
    text.clear();
    // Its length travels in one byte: a longer path would make the printer misread the request.
    if (path.size() > kMaxPathLength)
        return 0;
    const QByteArray block =
        AclParameterBytes(AclCommand::ReadFile, static_cast<uint8_t>(path.size())) + path;
    const QByteArray payload = SendAclData(link, AclCode(AclCommand::ReadFile), block,
                                           static_cast<uint32_t>(block.size()));
    const uint32_t size = FileSizeFromPayload(payload);
    // The files asked for are a few lines long. A larger size is a printer gone astray, and what
    // it goes on to send would be read as the answers to the requests that follow.
    if (size > uint32_t(kPrinterFileLimit)) {
        const QString text =
            QStringLiteral(
                "The printer announced the file %1 as %2 bytes long, more than the %3 "
                "bytes any answer may be: the command was stopped. Switch the printer "
                "off and on, then try again.")
                .arg(QString::fromLatin1(path))
                .arg(size)
                .arg(kPrinterFileLimit);
        throw PrinterAnswerError(text, text);
    }
    // The window handles its pending events once before the content comes.
    link.Context().Pump();

    QList<QByteArray> chunks;
    int64_t received = 0;
    while (int64_t(size) > received) {
        const QByteArray chunk = ReadTransfer(link);
        // A printer that announced more than it sends would otherwise hold the window forever.
        if (chunk.isEmpty())
            break;
        received += chunk.size();
        chunks.append(chunk);
        // Transfers that follow each other closely never make a read wait: the window's events
        // get their turn here.
        link.Context().Pump();
    }
    // A last read that filled its whole block may not be the end of what the printer sends.
    if (!chunks.isEmpty() && chunks.last().size() == kReplyBlockSize)
        DropRestOfAnswer(link, received);
    text = PrinterFileText(chunks);
    return static_cast<int>(text.size());
}

QByteArray GetVersionFile(PrinterLink& link) {
    QByteArray text;
    if (ReadPrinterFile(link, kVersionFilePath, text) == 0)
        return {};
    const QList<QByteArray> lines = SplitLines(text);
    return lines.size() >= 2 ? lines[1] : QByteArray();
}

QByteArray GetBuildBlock(PrinterLink& link) {
    SendAclData(link, AclCode(AclCommand::BuildBlock), AclParameterBytes(AclCommand::BuildBlock),
                kAclParameterCount);
    // The build text comes in its own transfer, whatever the answer was.
    return ReadFollowingTransfer(link);
}

QByteArray GetMemoryBlock(PrinterLink& link) {
    const QByteArray payload =
        SendAclData(link, AclCode(AclCommand::MemoryBlock),
                    AclParameterBytes(AclCommand::MemoryBlock), kAclParameterCount);
    return MemoryValueFromPayload(payload);
}
