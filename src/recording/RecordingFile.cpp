/*
 * Writes the recording line by line to an unbuffered file. Open() comes first, since it also
 * starts the clock that event times are read from; the header follows, then events from more than
 * one thread. One mutex guards both the events and the link counter.
 */
#include "recording/RecordingFile.h"

#include <QJsonArray>

#include "core/ProgramVersion.h"

QString RecordingFile::Open(const QString& path) {
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return QStringLiteral("cannot write the recording %1: %2").arg(path, file_.errorString());
    clock_.start();
    return {};
}

// Takes no lock, so it has to run before another thread can write events.
void RecordingFile::WriteHeader(const QString& program, const QList<UsbPrinterInfo>& printers) {
    QJsonArray present;
    for (const UsbPrinterInfo& printer : printers) {
        present.append(
            QJsonObject{{QStringLiteral("vendorId"), QString::fromUtf8(printer.vendorId)},
                        {QStringLiteral("productId"), QString::fromUtf8(printer.productId)},
                        {QStringLiteral("serial"), QString::fromUtf8(printer.serial)}});
    }
    WriteLine(JsonLine()
                  .Add("format", QString::fromLatin1(kRecordingFormatName))
                  .Add("version", kRecordingFormatVersion)
                  .Add("program", program)
                  .Add("programVersion", QString::fromLatin1(kProgramVersion))
                  .Add("printers", present)
                  .Text());
}

void RecordingFile::WriteEvent(const char* event, const JsonLine& fields) {
    // The clock is read under the lock too, so the times in the file follow the order of its
    // lines.
    std::lock_guard lock(mutex_);
    WriteLine(JsonLine()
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

void RecordingFile::WriteLine(const QByteArray& line) {
    // Unbuffered: the line is with the system once written, whatever ends the program next.
    file_.write(line);
}
