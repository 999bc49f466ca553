/*
 * Answers the search for printers and the opening of one from recorded events, without touching
 * USB. Both calls draw on the one script, in the order recorded, and each link opened here keeps a
 * reference to that script and goes on taking events from it, so this object must outlive its
 * links.
 */
#include "recording/ReplayAccess.h"

#include <QJsonArray>
#include <cerrno>

#include "core/Errors.h"
#include "recording/RecordingJson.h"
#include "recording/ReplayLink.h"

namespace {

// Carries ECANCELED, the code a ReplayLink fails with when the replay stops, so both look like a
// cancelled step to the caller.
PrinterFailure StoppedFailure(const QString& text) {
    return FailureOf(ECANCELED, text, FailureStage::Opening);
}

}  // namespace

std::optional<QList<UsbPrinterInfo>> ReplayAccess::FindPrinters() {
    const std::optional<ReplayScript::Event> event = script_.TakeLook();
    // A replay that went its own way finds no printer more.
    if (!event)
        return QList<UsbPrinterInfo>();
    const QJsonObject& fields = event->fields;
    if (fields.contains(QStringLiteral("error")))
        throw CommandError(fields[QStringLiteral("error")].toString());
    // No value is a different answer from the empty list above, which means a search that found
    // nothing.
    if (fields.contains(QStringLiteral("noDriver")))
        return std::nullopt;
    QList<UsbPrinterInfo> printers;
    for (const QJsonValue printer : fields[QStringLiteral("printers")].toArray())
        printers.append(PrinterOfJson(printer.toObject()));
    return printers;
}

std::unique_ptr<PrinterLink> ReplayAccess::OpenPrinter(const QByteArray& path,
                                                       const RunContext& context,
                                                       PrinterFailure& failure) {
    const QString name = QString::fromUtf8(path);
    // No link exists yet, so 0 stands where a ReplayLink passes its number; the new link's number
    // comes from the event's "link" field below.
    const std::optional<ReplayScript::Event> event =
        script_.Take("open", 0, QStringLiteral("opened %1").arg(name));
    if (!event) {
        failure =
            StoppedFailure(QStringLiteral("The replay stopped before %1 was opened.").arg(name));
        return nullptr;
    }
    const QString recorded = event->fields[QStringLiteral("path")].toString();
    if (recorded != name) {
        script_.Differ(QStringLiteral("the program opened %1 where the recording opened %2 "
                                      "(line %3)")
                           .arg(name, recorded)
                           .arg(event->line));
        failure =
            StoppedFailure(QStringLiteral("The replay stopped before %1 was opened.").arg(name));
        return nullptr;
    }
    if (event->fields.contains(QStringLiteral("failure"))) {
        failure = FailureOfJson(event->fields[QStringLiteral("failure")].toObject());
        return nullptr;
    }
    // A recording without "largestWrite" gives 0, the constructor's own default.
    return std::make_unique<ReplayLink>(
        context, script_, event->fields[QStringLiteral("link")].toInt(),
        qsizetype(event->fields[QStringLiteral("largestWrite")].toInteger()));
}
