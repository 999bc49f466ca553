#include "recording/RecordingFile.h"

#include <QJsonArray>

#include "core/ProgramVersion.h"

QString RecordingFile::Open(const QString& path, const QString& program,
                            const QList<UsbPrinterInfo>& printers) {
    QJsonArray present;
    for (const UsbPrinterInfo& printer : printers) {
        present.append(
            QJsonObject{{QStringLiteral("vendorId"), QString::fromUtf8(printer.vendorId)},
                        {QStringLiteral("productId"), QString::fromUtf8(printer.productId)},
                        {QStringLiteral("serial"), QString::fromUtf8(printer.serial)}});
    }
    const QByteArray header = JsonLine()
                                  .Add("format", QString::fromLatin1(kRecordingFormatName))
                                  .Add("version", kRecordingFormatVersion)
                                  .Add("program", program)
                                  .Add("programVersion", QString::fromLatin1(kProgramVersion))
                                  .Add("printers", present)
                                  .Text();
    if (const QString reason = file_.Create(path, header); !reason.isEmpty())
        return QStringLiteral("cannot write the recording %1: %2").arg(path, reason);
    path_ = path;
    clock_.start();
    return {};
}

void RecordingFile::WriteEvent(const char* event, const JsonLine& fields) {
    std::lock_guard lock(mutex_);
    // Written at once: the line is with the system, whatever ends the program next.
    file_.Append(JsonLine()
                     .Add("t", clock_.elapsed())
                     .Add("event", QString::fromLatin1(event))
                     .Append(fields)
                     .Text());
}

int RecordingFile::NextLinkNumber() {
    std::lock_guard lock(mutex_);
    // Counted up before it is returned: the first link gets 1.
    return ++links_;
}

QString RecordingFile::Failure() {
    std::lock_guard lock(mutex_);
    const QString reason = file_.Failure();
    return reason.isEmpty()
               ? QString()
               : QStringLiteral("the recording %1 is incomplete: %2").arg(path_, reason);
}
