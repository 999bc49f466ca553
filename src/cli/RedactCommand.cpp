// redact: a printer recording made fit to share, without its serial numbers and MAC addresses.

#include <QJsonObject>

#include "acl/OidValues.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "core/FileSave.h"
#include "recording/RecordingRedaction.h"
#include "recording/ReplayScript.h"

int RunRedact(const CommandLine& line) {
    QString error;
    const std::optional<QByteArray> text = ReadRecording(line.recording, error);
    if (!text) {
        PrintError(error);
        return kExitFailure;
    }
    // The printer's own serial number, in its answer to the serial number query, may differ from
    // the one its USB device gives; its MAC address answer may be in any form.
    const RedactedRecording redacted = RedactRecording(*text, {kOidSerialNumber}, {kOidMacAddress});
    if (!redacted.error.isEmpty()) {
        PrintError(QStringLiteral("%1: %2").arg(line.recording, redacted.error));
        return kExitFailure;
    }
    // A failed save throws, naming the file and the reason; the recording stays as it was.
    SaveFileNotThroughLink(line.recording, redacted.text);
    if (redacted.serials == 0 && redacted.macs == 0) {
        PrintNote(QStringLiteral("%1: nothing left to replace: every serial number and MAC address "
                                 "in it is a stand-in already")
                      .arg(line.recording));
    } else {
        PrintNote(QStringLiteral("%1: %2 serial numbers and %3 MAC addresses replaced")
                      .arg(line.recording)
                      .arg(redacted.serials)
                      .arg(redacted.macs));
    }
    if (line.json) {
        PrintJson(QJsonObject{{QStringLiteral("file"), line.recording},
                              {QStringLiteral("serialNumbers"), redacted.serials},
                              {QStringLiteral("macAddresses"), redacted.macs}});
    }
    return kExitSuccess;
}
