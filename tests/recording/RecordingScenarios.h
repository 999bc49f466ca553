#pragma once

#include <functional>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <string>

#include "CliProgramTest.h"
#include "RecordedRun.h"

// The printers the recordings in tests/recordings were made against: virtual printers, healthy
// or with a fault, and the command run on each.
struct RecordingScenario {
    std::string name;  // the recording's name: NAME.jsonl, NAME.expected
    QStringList command = {};
    FakeUsbPrinter identity = {};
    bool silent = false;  // the printer takes requests and never answers
    int unplugAtRequest = 0;
    // Unplugged once the transfer has started (the printer first stops taking data, so that it
    // goes in the middle of the image).
    bool unplugDuringTransfer = false;
    // How the printer's answers differ from a healthy one's; none: healthy.
    std::function<void(AclPrinter&)> answers = {};
};

// The image the upgrade recordings send, made where the command runs: its SHA-256 is in them.
inline constexpr char kUpgradeImageName[] = "upgrade-image.bin";
QByteArray UpgradeImage();

// korvex-firmware recording and replaying printers.
class RecordingProgram : public CliProgram {
protected:
    // Runs the scenario against a virtual printer in `folder`, recording to `recording`.
    RecordedRun Record(const RecordingScenario& scenario, const QString& recording,
                       const QString& folder);
    // Runs the command with the recording in place of the printer, in `folder`.
    RecordedRun Replay(const QString& recording, const QStringList& command, const QString& folder);
    // Writes the upgrade image into `folder`.
    void PutUpgradeImage(const QString& folder);

    RecordedRun Comparable(const Outcome& outcome, const QStringList& command);
};
