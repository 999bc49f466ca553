#include <sys/stat.h>
#include <QCryptographicHash>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QMimeData>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QWindow>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "acl/OidValues.h"
#include "app/Flash.h"
#include "app/PrinterClaim.h"
#include "app/WindowState.h"
#include "firmware/UpgradeHistory.h"
#include "firmware/UpgradePrompt.h"
#include "support/FwrSamples.h"
#include "support/LogLines.h"
#include "support/NextModalDialog.h"
#include "support/PrinterWindowTest.h"
#include "virtual_printer/PrinterBehaviour.h"

using namespace fwr_samples;

namespace {

const QString kTitle = QStringLiteral("KorvexFirmwareUpgrade 5.2");
const QStringList kPromptLines = {"Please, confirm firmware upgrade!",
                                  "Printer: Cancel/Continue button;", "MFP: Start (<|>) button."};
const QStringList kCompletionLines = {"Sending data has started.", "Sending data is completed.",
                                      "Wait for the device to reboot!"};

QByteArray Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QStringList operator+(QStringList list, const QString& line) {
    list.append(line);
    return list;
}

// The line that names the firmware file once it is loaded, with the checksum of its bytes.
QString ChecksumLine(const QString& file, const QByteArray& bytes) {
    return QStringLiteral("Firmware file \"%1\": %2 bytes, SHA-256 %3.")
        .arg(file, QString::number(bytes.size()), QString::fromLatin1(Sha256(bytes).toHex()));
}

// The upgrade history's records, oldest first.
QList<QJsonObject> HistoryRecords() {
    const std::optional<UpgradeHistory> history = ReadUpgradeHistory();
    return history ? history->records : QList<QJsonObject>{};
}

// What the technician sees of a transfer, in order: every caption change and every log message.
// At each caption it also checks what the window shows beside it.
class TransferView {
public:
    explicit TransferView(TForm1* window) : window_(window) {
        QObject::connect(window, &QWidget::windowTitleChanged, &context_,
                         [this](const QString& title) { OnCaption(title); });
        QObject::connect(window->ListBox1->model(), &QAbstractItemModel::rowsInserted, &context_,
                         [this](const QModelIndex&, int first, int) {
                             seen.append(LogMessage(window_->ListBox1->item(first)->text()));
                         });
    }

    // What was seen from the sender's first caption on.
    QStringList FromSenderStart() const {
        return seen.mid(seen.indexOf(kTitle + QStringLiteral(" (0%)")));
    }

    QStringList seen;
    int barMismatches = 0;
    // Captions after the first one at which a printer command could still be started.
    int commandsEnabledDuringTransfer = 0;

private:
    void OnCaption(const QString& title) {
        seen.append(title);
        static const QRegularExpression progress(QStringLiteral(R"( \((\d+)%\)$)"));
        const QRegularExpressionMatch match = progress.match(title);
        if (!match.hasMatch())
            return;
        if (window_->ProgressBar1->value() != match.captured(1).toInt())
            ++barMismatches;
        if (title.endsWith(QStringLiteral(" (0%)")))
            return;  // the controls are disabled right after the first caption
        if (window_->Button1->isEnabled() || window_->Button2->isEnabled() ||
            window_->Button9->isEnabled() || window_->Button10->isEnabled() ||
            window_->TabSheet2->isEnabled())
            ++commandsEnabledDuringTransfer;
    }

    TForm1* window_;
    QObject context_;
};

class UpgradeFirmware : public PrinterWindowTest {
protected:
    QString Sample(const QString& name, const QByteArray& bytes) {
        const QString path = files_.filePath(name);
        WriteSampleFile(path, bytes);
        return path;
    }

    // Upgrade Firmware on a file named on the command line or dropped on the window.
    void UpgradeWith(const QString& file) {
        PendingFileName = file;
        Click(window->Button10);
    }

    static bool WaitForSenderEnd(int limitMs = 30000) {
        return WaitFor([] { return !Flash::Running(); }, limitMs);
    }

    // The printer's node can be opened: no command or sender left it open.
    bool PrinterFree() const {
        PrinterFailure failure;
        return OpenMachineDevice(device->DevicePath(), printers.run, failure) != nullptr;
    }

    bool PrinterCommandsEnabled() const {
        return window->Button1->isEnabled() && window->Button2->isEnabled() &&
               window->Button9->isEnabled() && window->Button10->isEnabled() &&
               window->TabSheet2->isEnabled();
    }

    // Waits until the printer has taken `count` firmware bytes; false when it never does.
    bool WaitForFirmwareBytes(qint64 count) {
        return WaitFor([&] { return printer.FirmwareByteCount() >= count; }, 10000) &&
               printer.FirmwareByteCount() == count;
    }

    void ExpectFailedTransfer(bool unplug);

    QTemporaryDir files_;
};

TEST(UpgradePrompt, OnlyTheListedModelsAskForConfirmation) {
    for (const char* name :
         {"P2500 Series", "P22", "P26xx", "S2010", "M6200", "M65", "M66 MFP", "MS6000"})
        EXPECT_TRUE(NeedsUpgradePrompt(name)) << name;
    for (const char* name : {"p2500 Series", "ms6000", "P2", "", "P30", " P25", "M6"})
        EXPECT_FALSE(NeedsUpgradePrompt(name)) << name;
}

TEST(SenderPercent, RoundsToTheNearestWithHalvesToEven) {
    const struct {
        qint64 position, size;
        int32_t percent;
    } cases[] = {
        {0, 1048584, 0},
        {204800, 1048584, 20},
        {409600, 1048584, 39},
        {1048584, 1048584, 100},
        {204800, 1638400, 12},
        {614400, 1638400, 38},
        {1024000, 1638400, 62},
        {202752, 202752, 100},
        {1, 200, 0},  // 0.5 -> 0
        {3, 200, 2},
        {1, 3, 33},
        {2, 3, 67},
        {0, 0, 100},  // an empty image is sent completely at once
    };
    for (const auto& c : cases)
        EXPECT_EQ(Flash::PercentOf(c.position, c.size), c.percent)
            << c.position << " of " << c.size;
}

TEST_F(UpgradeFirmware, ThePrinterReceivesExactlyTheImage) {
    PlugIn();
    for (const qsizetype size : {1, 2047, 2048, 2049, 202752, 1048584, 1638400}) {
        for (const bool packed : {false, true}) {
            // A packed file's image always ends in its 8 zero bytes.
            if (packed && size < 8)
                continue;
            SCOPED_TRACE(
                QStringLiteral("%1 bytes, %2").arg(size).arg(packed ? "fwr" : "raw").toStdString());
            const QByteArray inner = FirmwareLikeImage(packed ? size - 8 : size, quint32(size));
            const QByteArray image = packed ? SentImage(inner) : inner;
            printer.ClearRecords();
            UpgradeWith(packed ? Sample("image.fwr", FwrFile(inner)) : Sample("image.bin", image));
            ASSERT_TRUE(WaitForSenderEnd());
            ASSERT_TRUE(WaitForFirmwareBytes(size));
            EXPECT_EQ(printer.FirmwareSha256(), Sha256(image));
            EXPECT_EQ(LogMessages().last(), kCompletionLines.last());
            EXPECT_EQ(window->windowTitle(), kTitle + " (100%)");
            EXPECT_FALSE(PrinterClaimed());
        }
    }
    EXPECT_TRUE(PrinterFree());
}

TEST_F(UpgradeFirmware, ProgressShowsEveryHundredBlocksAndTheCommandsWaitForTheEnd) {
    PlugIn();
    window->Button3->setEnabled(false);
    const struct {
        qsizetype size;
        QList<int> shown;
    } cases[] = {
        {1048584, {0, 20, 39, 59, 78, 98, 100}},
        {1638400, {0, 12, 25, 38, 50, 62, 75, 88, 100}},
        // The 100th pass reads nothing: one update at 100 % comes before the completion line.
        {202752, {0, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const QString file = Sample("image.bin", FirmwareLikeImage(c.size));
        TransferView view(window.get());
        UpgradeWith(file);
        ASSERT_TRUE(WaitForSenderEnd());

        QStringList expected;
        for (const int percent : c.shown) {
            expected.append(kTitle + QStringLiteral(" (%1%)").arg(percent));
            if (percent == 0)
                expected.append(kCompletionLines[0]);
        }
        expected.append(kCompletionLines.mid(1));
        EXPECT_EQ(view.FromSenderStart(), expected);
        EXPECT_EQ(view.barMismatches, 0);
        EXPECT_EQ(view.commandsEnabledDuringTransfer, 0);
        EXPECT_EQ(window->ProgressBar1->value(), 100);
        EXPECT_TRUE(PrinterCommandsEnabled());
        EXPECT_FALSE(window->Button3->isEnabled());
    }
}

TEST_F(UpgradeFirmware, LogShowsEachStepOfAnUpgrade) {
    const QByteArray kWebPage = "<!DOCTYPE html>\n<html><body>404 Not Found</body></html>\n";
    PlugIn();
    const QString path = QString::fromLatin1(device->DevicePath());
    const QByteArray image = FirmwareLikeImage(5000);
    const QByteArray packed = FwrFile(image);
    const QString unpacked = Sample("unpacked.fwr", image);
    const struct {
        const char* what;
        QString file;
        QByteArray bytes;
        QStringList log;
    } cases[] = {
        {"packed", Sample("image.fwr", packed), packed,
         QStringList{path, ChecksumLine(files_.filePath("image.fwr"), packed), "Extract firmware"} +
             kPromptLines + kCompletionLines},
        // A raw image goes to a freshly connected printer.
        {"raw", Sample("image.bin", image), image,
         QStringList{path, ChecksumLine(files_.filePath("image.bin"), image)} + kPromptLines +
             path + kCompletionLines},
        // Sent as it is, as it always was, but not without a word.
        {"named .fwr without the mark", unpacked, image,
         QStringList{path, ChecksumLine(unpacked, image),
                     "The file \"" + unpacked +
                         "\" is named .fwr but is not a packed firmware file: it is sent as a raw "
                         "image."} +
             kPromptLines + path + kCompletionLines},
        // The window never refuses what is plainly not firmware: it says so, then sends it.
        {"a web page", Sample("page.fwr", kWebPage), kWebPage,
         QStringList{path, ChecksumLine(files_.filePath("page.fwr"), kWebPage),
                     "The file \"" + files_.filePath("page.fwr") +
                         "\" looks like a web page (HTML), not firmware.",
                     "The file \"" + files_.filePath("page.fwr") +
                         "\" is named .fwr but is not a packed firmware file: it is sent as a raw "
                         "image."} +
             kPromptLines + path + kCompletionLines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window->ListBox1->clear();
        printer.ClearRecords();
        UpgradeWith(c.file);
        ASSERT_TRUE(WaitForSenderEnd());
        EXPECT_EQ(LogMessages(), c.log);
        int queries = 0;
        for (const AclRequestRecord& request : printer.Requests())
            queries += request.code == uint16_t(AclCommand::QueryOid);
        EXPECT_EQ(queries, 1);  // the print name, for the prompt

        // One completed upgrade more in the history, with the file as loaded and the print name
        // the prompt read; no versions, as this window follows no restart (the test suite's
        // KORVEX_RESTART_WAIT_S=0).
        const QList<QJsonObject> records = HistoryRecords();
        ASSERT_EQ(records.size(), &c - cases + 1);
        const QJsonObject& record = records.last();
        EXPECT_EQ(record.value("outcome"), "completed");
        EXPECT_EQ(record.value("program"), "KorvexFirmwareUpgrade");
        EXPECT_EQ(record.value("file"), c.file);
        EXPECT_EQ(record.value("fileBytes").toInteger(), c.bytes.size());
        EXPECT_EQ(record.value("sha256"), QString::fromLatin1(Sha256(c.bytes).toHex()));
        EXPECT_EQ(record.value("sentBytes"), record.value("imageBytes"));
        EXPECT_EQ(record.value("printerPath"), path);
        EXPECT_EQ(record.value("usbSerial"), QString::fromUtf8(FakeUsbPrinter{}.serial));
        // A virtual printer (on a pseudo-terminal, as the demo printer) is marked as the demo's.
        EXPECT_EQ(record.value("demo"), true);
        EXPECT_EQ(record.value("printName"), "P2500 Series Laser Printer");
        EXPECT_EQ(record.value("firmwareBefore"), "");
        EXPECT_EQ(record.value("firmwareAfter"), "");
    }
}

// After the transfer the window follows the printer's restart without holding it: the window stays
// usable, and Get Printer ID ends the watch, which says so before the command's own lines and
// records the upgrade as not verified, with the version read before the transfer.
TEST_F(UpgradeFirmware, GetPrinterIdEndsTheWatchForTheRestart) {
    qputenv("KORVEX_RESTART_WAIT_S", "60");
    const auto restore = qScopeGuard([] { qputenv("KORVEX_RESTART_WAIT_S", "0"); });
    PlugIn();
    const QString path = QString::fromLatin1(device->DevicePath());
    UpgradeWith(Sample("image.bin", FirmwareLikeImage(3000)));
    ASSERT_TRUE(WaitForSenderEnd());
    const QString waiting = QStringLiteral("Waiting up to 60 s for the printer to restart.");
    ASSERT_TRUE(WaitFor([&] { return LogMessages().contains(waiting); }));
    EXPECT_TRUE(PrinterCommandsEnabled());
    EXPECT_TRUE(PrinterFree());
    int queries = 0;
    for (const AclRequestRecord& request : printer.Requests())
        queries += request.code == uint16_t(AclCommand::QueryOid);
    EXPECT_EQ(queries, 2);  // the version before, and the print name for the prompt

    window->ListBox1->clear();
    Click(window->Button9);
    const QStringList log = LogMessages();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[0],
              "The wait for the printer's restart was ended before its firmware version "
              "was read. It may still be writing the firmware: do not switch it off.");
    EXPECT_EQ(log[1], path);
    EXPECT_FALSE(window->Memo1->toPlainText().isEmpty());

    const QList<QJsonObject> records = HistoryRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].value("outcome"), "not-verified");
    EXPECT_EQ(records[0].value("firmwareBefore"), "V2.0.17");
    EXPECT_EQ(records[0].value("firmwareAfter"), "");
}

// Another command during the watch runs and leaves the watch going: the printer restarting
// with a new firmware version is still verified, the window says each step of the watch as
// upgrade --wait does, and the history says so.
TEST_F(UpgradeFirmware, SetSleepTimeDuringTheWatchLeavesItGoing) {
    qputenv("KORVEX_RESTART_WAIT_S", "60");
    const auto restore = qScopeGuard([] { qputenv("KORVEX_RESTART_WAIT_S", "0"); });
    PlugIn();
    UpgradeWith(Sample("image.bin", FirmwareLikeImage(3000)));
    ASSERT_TRUE(WaitForSenderEnd());
    ASSERT_TRUE(WaitFor(
        [&] { return LogMessages().contains("Waiting up to 60 s for the printer to restart."); }));

    window->ListBox1->clear();
    printer.ClearRecords();
    window->PageControl1->setCurrentWidget(window->TabSheet2);
    window->ComboBox3->setEditText("15");
    Click(window->Button7);
    ASSERT_EQ(printer.Requests().size(), 1);
    EXPECT_EQ(printer.Requests()[0].parameters, QByteArray::fromHex("000F00000000000000000000"));

    Unplug();
    ASSERT_TRUE(WaitFor([&] { return LogMessages().contains("The printer has left the bus."); }));
    printer.SetOidValue(kOidFirmwareVersion, "V2.0.18");
    PlugIn();
    ASSERT_TRUE(WaitFor([&] { return LogMessages().contains("Firmware now: V2.0.18"); }, 20000));
    const QStringList log = LogMessages();
    EXPECT_FALSE(log.contains(
        "The wait for the printer's restart was ended before its firmware version was read. It "
        "may still be writing the firmware: do not switch it off."));
    EXPECT_TRUE(log.contains("Firmware before: V2.0.17"));
    // The reconnection names the printer's node, as upgrade --wait does.
    const qsizetype back = log.indexOf("The printer is back on the bus.");
    ASSERT_GE(back, 0);
    EXPECT_EQ(log.value(back + 1), QString::fromLatin1(device->DevicePath()));
    ASSERT_TRUE(WaitFor([&] { return HistoryRecords().size() == 1; }));
    EXPECT_EQ(HistoryRecords()[0].value("outcome"), "verified");
    EXPECT_EQ(HistoryRecords()[0].value("firmwareAfter"), "V2.0.18");
}

TEST_F(UpgradeFirmware, BootLoaderIsNeitherAskedForItsNameNorPrompted) {
    FakeUsbPrinter bootLoader;
    bootLoader.productId = "0ec2";
    PlugIn(bootLoader);
    const QString path = QString::fromLatin1(device->DevicePath());
    const QByteArray image = FirmwareLikeImage(3000);
    const QStringList connected = {"BootLoader Mode", path};

    const QString packed = Sample("image.fwr", FwrFile(image));
    UpgradeWith(packed);
    ASSERT_TRUE(WaitForSenderEnd());
    EXPECT_EQ(LogMessages(), connected + ChecksumLine(packed, FwrFile(image)) + "Extract firmware" +
                                 kCompletionLines);

    window->ListBox1->clear();
    const QString raw = Sample("image.bin", image);
    UpgradeWith(raw);
    ASSERT_TRUE(WaitForSenderEnd());
    EXPECT_EQ(LogMessages(), connected + ChecksumLine(raw, image) + connected + kCompletionLines);

    EXPECT_TRUE(printer.Requests().isEmpty());
    EXPECT_TRUE(WaitForFirmwareBytes(SentImage(image).size() + image.size()));
}

TEST_F(UpgradeFirmware, PromptFollowsThePrintNameExactly) {
    PlugIn();
    const QString file = Sample("image.fwr", FwrFile(FirmwareLikeImage(3000)));
    const struct {
        const char* printName;
        bool prompted;
    } cases[] = {{"P2500 Series", true}, {"p2500 series", false}, {"P2", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printName);
        printer.SetOidValue(kOidPrintName, c.printName);
        window->ListBox1->clear();
        UpgradeWith(file);
        ASSERT_TRUE(WaitForSenderEnd());
        const QStringList log = LogMessages();
        EXPECT_EQ(log.mid(3, log.size() - 6), c.prompted ? kPromptLines : QStringList{});
    }
}

TEST_F(UpgradeFirmware, PendingFileIsUsedOnceThenTheDialogAsks) {
    PlugIn();
    const QByteArray image = FirmwareLikeImage(3000);
    {
        NextFileDialog noDialogExpected({});
        UpgradeWith(Sample("image.bin", image));
        ASSERT_TRUE(WaitForSenderEnd());
        QTest::qWait(50);
        EXPECT_FALSE(noDialogExpected.Answered());
    }
    EXPECT_TRUE(PendingFileName.isEmpty());
    EXPECT_TRUE(WaitForFirmwareBytes(image.size()));

    // Cancelled: the printer is let go and nothing is said beyond the connection.
    window->ListBox1->clear();
    NextFileDialog cancel({});
    Click(window->Button10);
    EXPECT_TRUE(cancel.Answered());
    EXPECT_EQ(LogMessages(), QStringList{QString::fromLatin1(device->DevicePath())});
    EXPECT_TRUE(PrinterFree());
    EXPECT_FALSE(PrinterClaimed());

    NextFileDialog choose(Sample("second.bin", image + image));
    printer.ClearRecords();
    Click(window->Button10);
    EXPECT_TRUE(choose.Answered());
    ASSERT_TRUE(WaitForSenderEnd());
    ASSERT_TRUE(WaitForFirmwareBytes(2 * image.size()));
    EXPECT_EQ(printer.FirmwareSha256(), Sha256(image + image));
}

TEST_F(UpgradeFirmware, UnreadableFileIsReportedAndThePrinterLetGo) {
    PlugIn();
    // A link to nothing: the file on a stick that is no longer plugged in.
    const QString dangling = files_.filePath("stick.fwr");
    ASSERT_TRUE(QFile::link(files_.filePath("gone/image.fwr"), dangling));
    for (const QString& file : {files_.filePath("missing.fwr"), dangling}) {
        SCOPED_TRACE(file.toStdString());
        NextMessageBox report(QMessageBox::Ok);
        UpgradeWith(file);
        EXPECT_TRUE(report.Answered());
        EXPECT_TRUE(report.text.contains(file)) << report.text.toStdString();
        EXPECT_EQ(PendingFileName, file);  // kept: the load did not succeed
        EXPECT_FALSE(Flash::Running());
        EXPECT_TRUE(PrinterFree());
        EXPECT_FALSE(PrinterClaimed());
    }
}

TEST_F(UpgradeFirmware, FileThatIsNoFirmwareIsRefusedInOneLogLineAndNothingIsSent) {
    PlugIn();
    const QString path = QString::fromLatin1(device->DevicePath());
    // A FIFO that nobody feeds once held the window until it was fed.
    const QString fifo = files_.filePath("firmware.fwr");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString empty = Sample("empty.fwr", {});
    // Which controls can be used: a refusal leaves them as they were.
    const auto controls = [&] {
        QList<bool> enabled{window->TabSheet2->isEnabled()};
        for (const QPushButton* button : window->findChildren<QPushButton*>()) {
            if (button->window() == window.get())  // not the file dialog's own
                enabled.append(button->isEnabled());
        }
        return enabled;
    };
    const QList<bool> controlsBefore = controls();
    ASSERT_TRUE(window->Button10->isEnabled());
    const struct {
        const char* what;
        QString file;
        QString refusal;
    } cases[] = {
        {"FIFO", fifo,
         "The firmware file \"" + fifo + "\" is not a regular file: nothing was sent."},
        {"device", "/dev/zero",
         "The firmware file \"/dev/zero\" is not a regular file: nothing was sent."},
        {"directory", files_.path(),
         "The firmware file \"" + files_.path() + "\" is not a regular file: nothing was sent."},
        {"empty file", empty, "The firmware file \"" + empty + "\" is empty: nothing was sent."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window->ListBox1->clear();
        NextMessageBox noBoxExpected(QMessageBox::Ok);
        UpgradeWith(c.file);
        QTest::qWait(50);
        EXPECT_FALSE(noBoxExpected.Answered());
        EXPECT_EQ(LogMessages(), (QStringList{path, c.refusal}));
        EXPECT_FALSE(Flash::Running());
        EXPECT_EQ(controls(), controlsBefore);
        EXPECT_TRUE(PrinterFree());
        EXPECT_FALSE(PrinterClaimed());
    }

    // The hidden variant refuses the same way a file chosen in its dialog.
    window->ListBox1->clear();
    NextFileDialog choose(empty);
    window->Button4Click(nullptr);
    EXPECT_TRUE(choose.Answered());
    EXPECT_EQ(LogMessages(), (QStringList{path, "The firmware file \"" + empty +
                                                    "\" is empty: nothing was sent."}));
    EXPECT_TRUE(PrinterFree());
    EXPECT_FALSE(PrinterClaimed());

    // Nor does it report a file of nothing but its mark as sent.
    const QString markOnly = Sample("mark.fwr", "$FWR");
    window->ListBox1->clear();
    NextFileDialog chooseMark(markOnly);
    window->Button4Click(nullptr);
    EXPECT_EQ(LogMessages(),
              (QStringList{path, ChecksumLine(markOnly, "$FWR"), "Start Firmware Upgrade...",
                           "The firmware file \"" + markOnly +
                               "\" holds no firmware image: nothing was sent."}));
    EXPECT_FALSE(Flash::Running());
    EXPECT_TRUE(PrinterFree());

    EXPECT_EQ(device->ReceivedCount(), 0);
}

TEST_F(UpgradeFirmware, DamagedPackedFileIsNeverSent) {
    PlugIn();
    const QByteArray good = FwrFile(FirmwareLikeImage(50000));
    QByteArray badHeader = good;
    badHeader[4] = char(0x78);
    badHeader[5] = char(0x9C);
    QByteArray noTrailer = good.left(good.lastIndexOf("$PSN"));
    noTrailer.replace('$', '#');  // no trailer hiding further in
    QByteArray damaged = good;
    for (qsizetype i = 200; i < 260; ++i) damaged[i] = char(~damaged[i]);

    const struct {
        const char* what;
        QByteArray file;
        bool reported;  // in the standard error report rather than the log
    } cases[] = {
        {"stored header bytes", badHeader, false},
        {"no trailer", "$FWR" + noTrailer.mid(4), false},
        {"damaged stream", damaged, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        printer.ClearRecords();
        window->ListBox1->clear();
        NextMessageBox report(QMessageBox::Ok);
        UpgradeWith(Sample("image.fwr", c.file));
        EXPECT_EQ(report.Answered(), c.reported);
        EXPECT_EQ(LogMessages().last(), c.reported ? "Extract firmware" : "Extract error!");
        EXPECT_FALSE(Flash::Running());
        EXPECT_TRUE(PrinterFree());
        EXPECT_FALSE(PrinterClaimed());
        EXPECT_EQ(printer.FirmwareByteCount(), 0);
    }
}

// Sends a large image and, once the printer has taken some of it, unplugs it or stalls it; the
// technician must learn that the upgrade failed and how far it got, and get the window back.
void UpgradeFirmware::ExpectFailedTransfer(bool unplug) {
    constexpr qsizetype kSize = 1638400;
    constexpr qsizetype kFailAfter = 400000;
    printers.run.waits = {std::chrono::milliseconds(300), std::chrono::milliseconds(500)};
    PlugIn();
    // The printer stops taking data there by itself, however fast the sender writes; the
    // unplug follows.
    device->SetStallAt(kFailAfter);
    UpgradeWith(Sample("image.bin", FirmwareLikeImage(kSize)));
    std::thread fault([&] {
        if (unplug && device->WaitForReceived(kFailAfter, std::chrono::seconds(20)))
            device->Vanish();
    });
    const bool ended = WaitForSenderEnd();
    fault.join();
    ASSERT_TRUE(ended);

    const QStringList log = LogMessages();
    EXPECT_FALSE(log.contains(kCompletionLines[1]));
    EXPECT_FALSE(log.contains(kCompletionLines[2]));
    static const QRegularExpression failure(
        QStringLiteral(R"(^Upgrade failed: (\d+) of 1638400 bytes were sent \((.+)\)\.)"));
    const QRegularExpressionMatch match = failure.match(log.last());
    ASSERT_TRUE(match.hasMatch()) << log.last().toStdString();
    // The block on its way when the printer failed may have arrived in part only.
    EXPECT_GE(match.captured(1).toLongLong(), kFailAfter - Flash::kBlockSize);
    EXPECT_LT(match.captured(1).toLongLong(), kSize);
    // The bar still shows how far it got; the caption no longer claims a share.
    EXPECT_EQ(window->ProgressBar1->value(),
              Flash::PercentOf(match.captured(1).toLongLong(), kSize));
    EXPECT_EQ(window->windowTitle(), kTitle);
    EXPECT_TRUE(PrinterCommandsEnabled());
    EXPECT_FALSE(PrinterClaimed());

    const QList<QJsonObject> records = HistoryRecords();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].value("outcome"), "failed");
    EXPECT_EQ(records[0].value("sentBytes").toInteger(), match.captured(1).toLongLong());
    EXPECT_EQ(records[0].value("imageBytes").toInteger(), kSize);
    if (!unplug) {
        device->SetStalled(false);
        EXPECT_TRUE(PrinterFree());
    }
}

TEST_F(UpgradeFirmware, PrinterUnpluggedDuringTheTransfer) {
    ExpectFailedTransfer(true);
}

TEST_F(UpgradeFirmware, PrinterStopsTakingDataDuringTheTransfer) {
    ExpectFailedTransfer(false);
}

// The history's folder is taken by a file: the upgrade goes through all the same, and the window
// says once, after the end lines, where the record could not go.
TEST_F(UpgradeFirmware, AHistoryThatCannotBeWrittenCostsOneLineAndNotTheUpgrade) {
    PlugIn();
    WriteSampleFile(stateHome.filePath("korvex-firmware"), "not a folder");
    const QByteArray image = FirmwareLikeImage(5000);
    const quint64 completedBefore = Flash::Transfers().completed;
    UpgradeWith(Sample("image.bin", image));
    ASSERT_TRUE(WaitForSenderEnd());

    const QStringList log = LogMessages();
    ASSERT_GE(log.size(), 3);
    EXPECT_EQ(log.mid(log.size() - 3, 2), kCompletionLines.mid(1));
    EXPECT_EQ(log.last(), "The upgrade history could not be written to " +
                              stateHome.filePath("korvex-firmware/upgrades.jsonl") + ": " +
                              QString::fromLocal8Bit(std::strerror(ENOTDIR)) + ".");
    EXPECT_EQ(Flash::Transfers().completed, completedBefore + 1);
    EXPECT_TRUE(WaitForFirmwareBytes(image.size()));
    EXPECT_EQ(window->windowTitle(), kTitle + " (100%)");
    EXPECT_TRUE(PrinterCommandsEnabled());
    EXPECT_TRUE(PrinterFree());
}

TEST_F(UpgradeFirmware, ClosingDuringATransferStopsItWithoutHanging) {
    constexpr auto kWriteWait = std::chrono::milliseconds(1500);
    printers.run.waits = {std::chrono::milliseconds(300), kWriteWait};
    PlugIn();
    const QString file = Sample("image.bin", FirmwareLikeImage(1638400));
    // A printer that has stopped taking data: the transfer is certainly still running when the
    // window closes, however fast the sender is.
    device->SetStalled(true);
    UpgradeWith(file);
    ASSERT_TRUE(WaitFor([&] { return Flash::Running() && !window->Button10->isEnabled(); }, 20000));

    NextMessageBox yes(QMessageBox::Yes);
    window->close();
    ASSERT_TRUE(yes.Answered());
    EXPECT_FALSE(window->isVisible());

    // What the program does once its window has closed.
    QElapsedTimer timer;
    timer.start();
    Flash::StopAndWait();
    EXPECT_LT(timer.elapsed(), kWriteWait.count() + 1000);
    EXPECT_FALSE(Flash::Running());
    EXPECT_FALSE(LogMessages().contains(kCompletionLines[1]));
    device->SetStalled(false);
    EXPECT_TRUE(PrinterFree());
}

TEST_F(UpgradeFirmware, AWindowSlowToShowProgressNeverHoldsThePrinterBack) {
    PlugIn();
    const qsizetype size = 1638400;
    const QString file = Sample("image.bin", FirmwareLikeImage(size));
    TransferView view(window.get());
    // A display far slower than the printer: the first progress value the window shows keeps
    // it busy until the printer has taken the whole image. A sender that waited for the window
    // would never get there.
    bool printerDoneDuringFirstValue = false;
    bool firstValue = true;
    QObject context;
    QObject::connect(window->ProgressBar1, &QProgressBar::valueChanged, &context, [&](int value) {
        if (value == 0 || !firstValue)
            return;
        firstValue = false;
        QElapsedTimer waited;
        waited.start();
        while (printer.FirmwareByteCount() < size && waited.elapsed() < 20000) QThread::msleep(5);
        printerDoneDuringFirstValue = printer.FirmwareByteCount() == size;
    });
    UpgradeWith(file);
    ASSERT_TRUE(WaitForSenderEnd());

    EXPECT_TRUE(printerDoneDuringFirstValue);
    // The window, behind, skips to the newest value: after the one it was stuck in comes the
    // whole image with the completion lines, every line still there and in order.
    const QStringList expected = {
        kTitle + QStringLiteral(" (0%)"),   kCompletionLines[0], kTitle + QStringLiteral(" (12%)"),
        kTitle + QStringLiteral(" (100%)"), kCompletionLines[1], kCompletionLines[2]};
    EXPECT_EQ(view.FromSenderStart(), expected);
    EXPECT_EQ(view.barMismatches, 0);
    EXPECT_TRUE(PrinterCommandsEnabled());
    EXPECT_TRUE(PrinterFree());
}

// Makes every painting of `widget` take `pause`: a loaded desktop.
class SlowPainting : public QObject {
public:
    SlowPainting(QWidget* widget, std::chrono::milliseconds pause) : pause_(pause) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            std::this_thread::sleep_for(pause_);
        return false;
    }

private:
    std::chrono::milliseconds pause_;
};

// A window whose every bar update paints slowly stays at most one report behind the sender: at
// each value it shows, the printer has taken at most the blocks of the next report beyond it,
// every value is still shown, and the completion line follows the printer's last byte within a
// painting or two, not after a backlog of values.
TEST_F(UpgradeFirmware, AWindowSlowToPaintIsAtMostOneReportBehind) {
    PlugIn();
    constexpr qint64 kSize = 8 * 1024 * 1024;
    constexpr qint64 kReportBytes = qint64(kFirmwareBlockSize) * kPassesPerProgressReport;
    const QString file = Sample("image.bin", FirmwareLikeImage(kSize));
    const SlowPainting slow(window->ProgressBar1, std::chrono::milliseconds(40));
    TransferView view(window.get());
    qint64 furthestAhead = 0;
    QObject context;
    QObject::connect(window->ProgressBar1, &QProgressBar::valueChanged, &context, [&](int value) {
        const qint64 shown = kSize * value / 100;
        furthestAhead = std::max(furthestAhead, printer.FirmwareByteCount() - shown);
    });
    // When the printer took its last byte, and when the window said so.
    std::atomic<qint64> lastByteAt{0};
    qint64 completedAt = 0;
    QElapsedTimer clock;
    clock.start();
    std::atomic_bool watching = true;
    std::thread watcher([&] {
        while (watching && printer.FirmwareByteCount() < kSize) QThread::usleep(500);
        lastByteAt = clock.elapsed();
    });
    QObject::connect(
        window->ListBox1->model(), &QAbstractItemModel::rowsInserted, &context,
        [&](const QModelIndex&, int first, int) {
            if (LogMessage(window->ListBox1->item(first)->text()) == kCompletionLines[1])
                completedAt = clock.elapsed();
        });
    UpgradeWith(file);
    const bool ended = WaitForSenderEnd(60000);
    watching = false;
    watcher.join();
    ASSERT_TRUE(ended);

    EXPECT_LE(furthestAhead, kReportBytes + kSize / 100);
    QStringList percents;
    for (const QString& seen : view.FromSenderStart()) {
        if (seen.startsWith(kTitle + QStringLiteral(" (")))
            percents.append(seen.mid(kTitle.size() + 2).chopped(2));
    }
    // 0, each report's value, and the end's.
    EXPECT_EQ(percents.size(), kSize / kReportBytes + 2) << percents.join(' ').toStdString();
    EXPECT_EQ(percents.last(), "100");
    ASSERT_GT(completedAt, 0);
    EXPECT_LT(completedAt - lastByteAt, 500);
    EXPECT_EQ(view.barMismatches, 0);
}

// Records what the printer had received when `control` was disabled the first time.
class DisabledWatch : public QObject {
public:
    DisabledWatch(QWidget* control, std::function<qsizetype()> received)
        : received_(std::move(received)) {
        control->installEventFilter(this);
    }
    qsizetype receivedThen = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange && receivedThen < 0 &&
            !static_cast<QWidget*>(watched)->isEnabled())
            receivedThen = received_();
        return false;
    }

private:
    std::function<qsizetype()> received_;
};

TEST_F(UpgradeFirmware, NothingReachesThePrinterBeforeTheCommandsAreDisabled) {
    PlugIn();
    const QByteArray image = FirmwareLikeImage(300000);
    const QString file = Sample("image.bin", image);
    const struct {
        const char* what;
        QPushButton* button;
        QWidget* disabledLast;  // by the handler, or by the sender's first report
        qsizetype firmware;
    } cases[] = {
        {"Get Printer ID", window->Button9, window->Button10, 0},
        {"Upgrade Firmware", window->Button10, window->TabSheet2, image.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype before = device->ReceivedCount();
        DisabledWatch watch(c.disabledLast, [&] { return device->ReceivedCount() - before; });
        PendingFileName = file;
        Click(c.button);
        ASSERT_TRUE(WaitForSenderEnd());
        WaitUntilQuiet();
        // Get Printer ID sends nothing before; an upgrade only its print-name query.
        const qsizetype requests = device->ReceivedCount() - before - c.firmware;
        EXPECT_EQ(watch.receivedThen, c.firmware == 0 ? 0 : requests);
        EXPECT_GT(requests, 0);
    }
}

TEST_F(UpgradeFirmware, ClickAndDropDuringAWaitOnThePrinterRunAfterTheCommand) {
    PlugIn();
    const QString file = Sample("image.bin", FirmwareLikeImage(5000));
    const QString dropped = Sample("next.fwr", FwrFile(FirmwareLikeImage(3000)));
    window->Button1->setEnabled(true);  // as after a collection
    // The printer keeps the upgrade waiting for its print name; a click on Copy ID and a drop
    // come in during that wait.
    device->SetStalled(true);
    QTimer::singleShot(100, window.get(), [&] {
        Click(window->Button1);
        // Onto the identity memo, the way the platform hands a drag to the window.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(dropped)});
        const QPoint at = window->Memo1->mapTo(window.get(), window->Memo1->rect().center());
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->windowHandle(), &enter);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window->windowHandle(), &drop);
        device->SetStalled(false);
    });
    UpgradeWith(file);
    ASSERT_TRUE(WaitForSenderEnd());

    const QString path = QString::fromLatin1(device->DevicePath());
    EXPECT_EQ(LogMessages(),
              (QStringList{path, ChecksumLine(file, FirmwareLikeImage(5000))} + kPromptLines +
               path + "ID is empty!" + ("File name: " + dropped) + kCompletionLines));
    EXPECT_EQ(PendingFileName, dropped);  // for the next upgrade
}

// A printer that takes about half a megabyte a second: an image of two megabytes is still on its
// way when a close request is answered, however busy the machine.
class SlowPrinter : public PrinterBehaviour {
public:
    explicit SlowPrinter(AclPrinter& printer) : printer_(printer) {}

    QList<QByteArray> OnHostBytes(const QByteArray& bytes) override {
        std::this_thread::sleep_for(std::chrono::microseconds(2 * bytes.size()));
        return printer_.OnHostBytes(bytes);
    }
    bool UnplugWhenRead() override { return printer_.UnplugWhenRead(); }

private:
    AclPrinter& printer_;
};

enum class CloseAt {
    IdentityWait,       // Get Printer ID waits for the print name
    PreparationWait,    // the upgrade waits for the print name, for its prompt
    BeforeFirstReport,  // the sender has started, the window has not shown its first report
    MidTransfer,        // well past what the pseudo-terminal holds
};

struct CloseCase {
    const char* name;
    CloseAt at;
};

void PrintTo(const CloseCase& c, std::ostream* out) {
    *out << c.name;
}

class ClosingWhileThePrinterIsHeld : public UpgradeFirmware,
                                     public ::testing::WithParamInterface<CloseCase> {
protected:
    SlowPrinter slow{printer};
};

// The technician confirms closing while a command or a transfer holds the printer: the question
// comes (never inside a wait on the printer), and the printer is left with nothing or with the
// whole blocks the failure line counts.
TEST_P(ClosingWhileThePrinterIsHeld, AsksAndLeavesNoPartOfABlock) {
    constexpr qsizetype kSize = 2000000;
    const CloseAt at = GetParam().at;
    device = std::make_unique<VirtualUsbPrinter>(tree, FakeUsbPrinter{}, slow);
    ASSERT_TRUE(device->Error().isEmpty());
    const QString file = Sample("image.bin", FirmwareLikeImage(kSize));
    const quint64 startedBefore = Flash::Transfers().started;

    QString asked;
    QStringList logWhenAsked;
    bool identityShownWhenAsked = false;
    bool sendingWhenAsked = false;
    NextModalDialog yes([&](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr);
        asked = box->windowTitle() + " / " + box->text();
        logWhenAsked = LogMessages();
        identityShownWhenAsked = !window->Memo1->toPlainText().isEmpty();
        sendingWhenAsked = Flash::Running();
        box->button(QMessageBox::Yes)->click();
    });
    bool closedInsideTheWait = false;
    if (at == CloseAt::IdentityWait || at == CloseAt::PreparationWait) {
        device->SetStalled(true);
        QTimer::singleShot(100, window.get(), [&] {
            closedInsideTheWait = window->close();
            device->SetStalled(false);
        });
    }
    if (at == CloseAt::IdentityWait) {
        Click(window->Button9);
    } else {
        UpgradeWith(file);
    }
    if (at == CloseAt::MidTransfer) {
        ASSERT_TRUE(WaitFor([&] { return device->ReceivedCount() > 800000; }));
    }
    if (at == CloseAt::BeforeFirstReport || at == CloseAt::MidTransfer)
        window->close();

    EXPECT_EQ(asked, "Upgrade firmware in progress! / Upgrade firmware in progress! Exit?");
    EXPECT_FALSE(closedInsideTheWait);
    // Asked once the wait was over: the collection had shown the identity, the upgrade had
    // prepared everything but had not started its transfer.
    const QString path = QString::fromLatin1(device->DevicePath());
    switch (at) {
        case CloseAt::IdentityWait:
            EXPECT_TRUE(identityShownWhenAsked);
            break;
        case CloseAt::PreparationWait:
            EXPECT_EQ(logWhenAsked,
                      (QStringList{path, ChecksumLine(file, FirmwareLikeImage(kSize))} +
                       kPromptLines + path));
            EXPECT_FALSE(sendingWhenAsked);
            break;
        default:
            EXPECT_TRUE(sendingWhenAsked);
    }
    EXPECT_FALSE(window->isVisible());
    ASSERT_TRUE(WaitForSenderEnd());
    WaitUntilQuiet();

    const QStringList log = LogMessages();
    static const QRegularExpression failure(QStringLiteral(
        R"(^Upgrade failed: (\d+) of 2000000 bytes were sent \(the program was closed\)\. )"
        R"(Start the upgrade again\.$)"));
    const QRegularExpressionMatch match = failure.match(log.last());
    if (at == CloseAt::IdentityWait || at == CloseAt::PreparationWait) {
        EXPECT_FALSE(match.hasMatch()) << log.last().toStdString();
        EXPECT_FALSE(log.contains(kCompletionLines[0]));
        EXPECT_EQ(Flash::Transfers().started, startedBefore);
        EXPECT_EQ(printer.FirmwareByteCount(), 0);
        // Nothing was sent: there is no upgrade to record.
        EXPECT_TRUE(HistoryRecords().isEmpty());
    } else {
        ASSERT_TRUE(match.hasMatch()) << log.last().toStdString();
        const qint64 sent = match.captured(1).toLongLong();
        EXPECT_EQ(printer.FirmwareByteCount(), sent);
        EXPECT_EQ(sent % Flash::kBlockSize, 0);
        const QList<QJsonObject> records = HistoryRecords();
        ASSERT_EQ(records.size(), 1);
        EXPECT_EQ(records[0].value("outcome"), "stopped");
        EXPECT_EQ(records[0].value("sentBytes").toInteger(), sent);
        if (at == CloseAt::MidTransfer) {
            EXPECT_GT(sent, 800000);
        }
    }
    EXPECT_FALSE(PrinterClaimed());
    EXPECT_TRUE(PrinterFree());
}

INSTANTIATE_TEST_SUITE_P(
    Close, ClosingWhileThePrinterIsHeld,
    ::testing::Values(CloseCase{"DuringGetPrinterIdsWait", CloseAt::IdentityWait},
                      CloseCase{"DuringTheUpgradesPreparation", CloseAt::PreparationWait},
                      CloseCase{"BeforeTheSendersFirstReport", CloseAt::BeforeFirstReport},
                      CloseCase{"MidTransfer", CloseAt::MidTransfer}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

}  // namespace
