#include "RecordingScenarios.h"

#include <QThread>

#include "usb/UsbIds.h"

namespace {

// Where the printer of the unplug during an upgrade stops taking data: half a megabyte in, and
// with the terminal's buffer (640 KiB) well short of the 2 MiB image.
constexpr qsizetype kStallAtBytes = 512 * 1024;

}  // namespace

QByteArray UpgradeImage() {
    // Large enough that an unplug lands in the middle of it and the block stream spans several
    // checkpoints; a pattern, so that no two blocks are alike.
    QByteArray image(2 * 1024 * 1024 + 123, Qt::Uninitialized);
    for (qsizetype i = 0; i < image.size(); ++i) image[i] = char((i * 7 + i / 2048) % 251);
    return image;
}

void RecordingProgram::PutUpgradeImage(const QString& folder) {
    QFile file(QDir(folder).filePath(QLatin1String(kUpgradeImageName)));
    const QByteArray image = UpgradeImage();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(image) == image.size());
}

RecordedRun RecordingProgram::Comparable(const Outcome& outcome, const QStringList& command) {
    return {command, outcome.status, outcome.out, ::Comparable(outcome.err)};
}

RecordedRun RecordingProgram::Record(const RecordingScenario& scenario, const QString& recording,
                                     const QString& folder) {
    if (scenario.unplugAtRequest > 0)
        printer.SetUnplugAt(scenario.unplugAtRequest);
    if (scenario.answers)
        scenario.answers(printer);
    VirtualUsbPrinter& device = PlugIn(scenario.identity);
    device.SetStalled(scenario.silent);
    // The printer stops taking data part-way through the image, well before the program could
    // have written all of it into the terminal's buffer, however fast it writes.
    if (scenario.unplugDuringTransfer)
        device.SetStallAt(kStallAtBytes);
    process.setWorkingDirectory(folder);
    const QStringList arguments = QStringList{"--record", recording} + scenario.command;
    if (!scenario.unplugDuringTransfer)
        return Comparable(Run(arguments), scenario.command);
    Start(arguments);
    EXPECT_TRUE(WaitForErrors("] : Sending data has started.\n"));
    EXPECT_TRUE(device.WaitForReceived(kStallAtBytes, std::chrono::milliseconds(kLimitMs)));
    QThread::msleep(200);
    device.Vanish();
    return Comparable(Finish(), scenario.command);
}

RecordedRun RecordingProgram::Replay(const QString& recording, const QStringList& command,
                                     const QString& folder) {
    process.setWorkingDirectory(folder);
    return Comparable(Run(QStringList{"--replay", recording} + command), command);
}
