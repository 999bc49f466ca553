#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <functional>

#include "acl/AclCommand.h"
#include "acl/DeviceInfo.h"
#include "acl/OidValues.h"
#include "app/WindowState.h"
#include "core/VisibleText.h"
#include "identity/IdentityCollection.h"
#include "support/CaseName.h"
#include "support/NextModalDialog.h"
#include "support/PrinterWindowTest.h"
#include "support/QtPrinters.h"
#include "usb/DeviceIo.h"

namespace {

// The identity text as a support desk would see it, taken apart field by field.
struct ExpectedIdentity {
    QByteArray serial, model, mac, firmware, build, memory, printName, engine;
};

// Built here from the fields, so that a mistake in the program's own composition shows.
QByteArray ComposeIdentityText(const ExpectedIdentity& id) {
    const QByteArray core = id.serial + "::" + id.model + "::" + id.mac + "::" + id.firmware;
    const QByteArray digest = QCryptographicHash::hash(core, QCryptographicHash::Md5).toHex();
    return core + "$SIG" + digest + "::" + id.build + "::" + id.memory + "::" + id.printName +
           "::" + id.engine + "::5.2";
}

// Memo1's one line decoded by the system's own base64 tool rather than by the library the
// program encodes with. Refuses anything that is not strict Base64.
QByteArray DecodeShownIdentity(const QString& memoText) {
    QProcess decoder;
    decoder.start(QStringLiteral("base64"), {QStringLiteral("--decode")});
    if (!decoder.waitForStarted())
        return "<base64 tool missing>";
    decoder.write(memoText.toLatin1());
    decoder.closeWriteChannel();
    decoder.waitForFinished();
    if (decoder.exitCode() != 0)
        return "<not Base64: " + memoText.toLatin1() + ">";
    return decoder.readAllStandardOutput();
}

// What the healthy virtual printer answers.
const ExpectedIdentity kHealthy{"VKX2500123", "7A21", "00:1B:2C:3D:4E:5F",          "V2.0.17",
                                "B2417",      "128",  "P2500 Series Laser Printer", "E1.05"};

// Records the enabled changes of the four buttons a collection locks, in the order they happen.
class EnabledChanges : public QObject {
public:
    explicit EnabledChanges(const QList<QWidget*>& buttons) {
        for (QWidget* button : buttons) button->installEventFilter(this);
    }
    QStringList changes;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) {
            const auto* button = static_cast<QWidget*>(watched);
            changes.append(button->objectName() + (button->isEnabled() ? " on" : " off"));
        }
        return false;
    }
};

class GetPrinterId : public PrinterWindowTest {
protected:
    QByteArray ShownIdentityText() const {
        return DecodeShownIdentity(window->Memo1->toPlainText());
    }

    bool IdentityButtonsEnabled() const {
        return window->Button1->isEnabled() && window->Button3->isEnabled() &&
               window->Button9->isEnabled() && window->Button10->isEnabled();
    }

    // The printer's node can be opened again: the collection let go of the device.
    bool DeviceReleased() const {
        PrinterFailure failure;
        return OpenMachineDevice(device->DevicePath(), printers.run, failure) != nullptr;
    }

    // The terminal the printer's node leads to, for finding the program's descriptor on it once
    // the node is gone.
    QString NodeTarget() const { return QFileInfo(tree.NodePath(0)).symLinkTarget(); }
};

// Whether one of this process's descriptors is open on `path` (also after the file went away).
bool ProcessHolds(const QString& path) {
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& entry : descriptors.entryList(QDir::Files | QDir::System)) {
        const QString target = QFileInfo(descriptors.filePath(entry)).symLinkTarget();
        if (target == path || target == path + QStringLiteral(" (deleted)"))
            return true;
    }
    return false;
}

// --- The identity text from the printer's answers.

struct AnswersCase {
    const char* name;
    std::function<void(AclPrinter&)> answers;
    ExpectedIdentity identity;
    QByteArray printerSerial = "VKX2500123";
};

void PrintTo(const AnswersCase& c, std::ostream* out) {
    *out << c.name;
}

class IdentityFromAnswers : public GetPrinterId,
                            public ::testing::WithParamInterface<AnswersCase> {};

TEST_P(IdentityFromAnswers, ShowsTheIdentityTextOfTheseAnswers) {
    const AnswersCase& c = GetParam();
    c.answers(printer);
    PlugIn();
    Click(window->Button9);

    EXPECT_EQ(ShownIdentityText(), ComposeIdentityText(c.identity));
    EXPECT_EQ(PrinterSerial, c.printerSerial);
    // The log shows the name's control characters escaped; the identity text keeps them.
    EXPECT_TRUE(LogMessages().contains(VisibleBytes("Model :" + c.identity.printName)))
        << LogMessages().join(" | ").toStdString();
    EXPECT_EQ(window->ProgressBar1->value(), 100);
}

ExpectedIdentity Healthy(const std::function<void(ExpectedIdentity&)>& change) {
    ExpectedIdentity id = kHealthy;
    change(id);
    return id;
}

const QByteArray kNul(1, '\0');

// A print name of 2000 letters: longer than the one read its value gets (and short enough to
// cross the virtual printer's terminal in one piece).
QByteArray LongName() {
    QByteArray name(2000, Qt::Uninitialized);
    for (int i = 0; i < name.size(); ++i) name[i] = char('A' + i % 26);
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, IdentityFromAnswers,
    ::testing::Values(
        AnswersCase{"HealthyPrinter", [](AclPrinter&) {}, kHealthy},
        AnswersCase{"NoModelNumberTakesTheModelBlockAndMemoryZero",
                    [](AclPrinter& p) {
                        p.SetOidValue(kOidProductModel, kNul);
                        p.SetReplyPayload(AclCommand::ModelBlock, QByteArray::fromHex("0000BEEF"));
                    },
                    Healthy([](auto& id) {
                        id.model = "0000BEEF";
                        id.memory = "0";
                    })},
        AnswersCase{"NoVersionFileTakesTheBuildAndMemoryBlocks",
                    [](AclPrinter& p) {
                        p.SetFile(kVersionFilePath, "");
                        p.SetBuildText("B3001\r\n");
                        p.SetReplyPayload(AclCommand::MemoryBlock, QByteArray::fromHex("0001"));
                    },
                    Healthy([](auto& id) {
                        id.build = "B3001";
                        id.memory = "256";
                    })},
        AnswersCase{"BothFallbacksTheMemoryBlockWins",
                    [](AclPrinter& p) {
                        p.SetOidValue(kOidProductModel, kNul);
                        p.SetFile(kVersionFilePath, "V2.0.17\n");  // no second line
                        p.SetReplyPayload(AclCommand::MemoryBlock, QByteArray::fromHex("0002"));
                    },
                    Healthy([](auto& id) {
                        id.model = "00007A21";
                        id.memory = "512";
                    })},
        AnswersCase{"NoMacAddress", [](AclPrinter& p) { p.RemoveOid(kOidMacAddress); },
                    Healthy([](auto& id) { id.mac = "0"; })},
        AnswersCase{"NoMemorySize", [](AclPrinter& p) { p.RemoveOid(kOidMemorySize); },
                    Healthy([](auto& id) { id.memory = "0"; })},
        AnswersCase{"NoBuildAnywhere",
                    [](AclPrinter& p) {
                        p.SetFile(kVersionFilePath, "");
                        p.SetBuildText("");
                        p.SetReplyPayload(AclCommand::MemoryBlock, "");
                    },
                    Healthy([](auto& id) {
                        id.build = "0";
                        id.memory = "0";
                    })},
        AnswersCase{"EmptyFirmwareVersionEndsTheCoreWithASeparator",
                    [](AclPrinter& p) { p.RemoveOid(kOidFirmwareVersion); },
                    Healthy([](auto& id) { id.firmware = ""; })},
        AnswersCase{"PrintNameAndEngineVersionKeepTheirLineEnds",
                    [](AclPrinter& p) {
                        p.SetOidValue(kOidPrintName, "Laser X1\r\n");
                        p.SetOidValue(kOidEngineVersion, QByteArray(" E2\0", 4));
                    },
                    Healthy([](auto& id) {
                        id.printName = "Laser X1\r\n";
                        id.engine = QByteArray(" E2\0", 4);
                    })},
        AnswersCase{"FirstSixFieldsAreTrimmed",
                    [](AclPrinter& p) {
                        p.SetOidValue(kOidMacAddress, "\t00:1B\r\n");
                        p.SetOidValue(kOidFirmwareVersion, QByteArray("V3\0", 3));
                        p.SetOidValue(kOidMemorySize, " 64 ");
                    },
                    Healthy([](auto& id) {
                        id.mac = "00:1B";
                        id.firmware = "V3";
                        id.memory = "64";
                    })},
        AnswersCase{"LongSerialNumberIsCutToTen",
                    [](AclPrinter& p) { p.SetOidValue(kOidSerialNumber, "ABCDEFGHIJKLMNOP"); },
                    Healthy([](auto& id) { id.serial = "ABCDEFGHIJ"; }), "ABCDEFGHIJ"},
        AnswersCase{"SerialNumberBlankStaysInPrinterSerialOnly",
                    [](AclPrinter& p) { p.SetOidValue(kOidSerialNumber, "SN1234567 XYZ"); },
                    Healthy([](auto& id) { id.serial = "SN1234567"; }), "SN1234567 "},
        AnswersCase{"OverlongPrintNameLeavesTheOtherFieldsInPlace",
                    [](AclPrinter& p) { p.SetOidValue(kOidPrintName, LongName()); },
                    Healthy([](auto& id) { id.printName = LongName().left(1024); })}),
    CaseName());

// --- One collection followed step by step.

TEST_F(GetPrinterId, LogsAndProgressFollowTheStepsAndTheTextHoldsTheFinalValues) {
    // Both fallbacks and an empty build: the log shows the first memory reading and the empty
    // build, the identity text the memory block and the default.
    printer.SetOidValue(kOidProductModel, kNul);
    printer.SetFile(kVersionFilePath, "");
    printer.SetBuildText("");
    printer.SetReplyPayload(AclCommand::MemoryBlock, QByteArray::fromHex("0002"));
    PlugIn();
    Click(window->Button9);
    const QByteArray firstText = ShownIdentityText();
    EXPECT_EQ(firstText, ComposeIdentityText(Healthy([](auto& id) {
                  id.model = "00007A21";
                  id.build = "0";
                  id.memory = "512";
              })));
    EXPECT_EQ(LogMessages(),
              (QStringList{QString::fromLatin1(device->DevicePath()),
                           "Model :P2500 Series Laser Printer", "DDR MemSize :128MB",
                           "Firmware Version: V2.0.17", "Engine Version: E1.05", "Build: "}));

    // A second collection on the same printer: the bar starts again from 0, the buttons are
    // locked for the whole collection and the text is the same.
    QList<int> progress;
    QObject::connect(window->ProgressBar1, &QProgressBar::valueChanged,
                     [&](int value) { progress.append(value); });
    EnabledChanges enabled({window->Button1, window->Button3, window->Button9, window->Button10});
    Click(window->Button9);
    EXPECT_EQ(progress, (QList<int>{0, 15, 30, 45, 60, 70, 80, 90, 100}));
    EXPECT_EQ(enabled.changes,
              (QStringList{"Button1 off", "Button3 off", "Button9 off", "Button10 off",
                           "Button1 on", "Button3 on", "Button9 on", "Button10 on"}));
    EXPECT_EQ(ShownIdentityText(), firstText);
    EXPECT_EQ(window->Memo1->document()->blockCount(), 1);
    EXPECT_TRUE(DeviceReleased());
}

// --- Collections that end early.

TEST_F(GetPrinterId, NoPrinterAfterASuccessfulCollectionLeavesTheMemoEmpty) {
    PlugIn();
    Click(window->Button9);
    ASSERT_FALSE(window->Memo1->toPlainText().isEmpty());
    Unplug();

    Click(window->Button9);
    EXPECT_EQ(LogMessages().last(), "USB Printer is not found!");
    EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
    EXPECT_EQ(window->ProgressBar1->value(), 0);
    EXPECT_EQ(PrinterSerial, "VKX2500123");
    EXPECT_TRUE(IdentityButtonsEnabled());
}

TEST_F(GetPrinterId, ThePrinterOfAnotherVendorIsNotAsked) {
    PlugIn(FakeUsbPrinter{.vendorId = "04b8"});
    Click(window->Button9);
    EXPECT_EQ(LogMessages(),
              (QStringList{"It is not Vidave!", QString::fromLatin1(device->DevicePath())}));
    EXPECT_TRUE(printer.Requests().isEmpty());
    EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(IdentityButtonsEnabled());
}

// A printer of another make that sorts first does not hide ours; with several of ours the
// first command asks which one, once, and the choice holds while the same printers are there.
TEST_F(GetPrinterId, TheWindowReachesTheChosenPrinterOfOurs) {
    PlugIn(FakeUsbPrinter{.vendorId = "04b8"});
    AclPrinter ours;
    ours.SetOidValue(kOidSerialNumber, "VKX7000007");
    const FakeUsbPrinter oursIdentity{.number = 1, .serial = "VKX7000007"};
    VirtualUsbPrinter oursDevice(tree, oursIdentity, ours);
    Click(window->Button9);
    EXPECT_EQ(LogMessages().value(0), QString::fromLatin1(tree.DevicePath(oursIdentity)));
    EXPECT_EQ(PrinterSerial, "VKX7000007");
    EXPECT_TRUE(printer.Requests().isEmpty());

    AclPrinter third;
    third.SetOidValue(kOidSerialNumber, "VKX3000003");
    const FakeUsbPrinter thirdIdentity{.number = 2, .serial = "VKX3000003"};
    VirtualUsbPrinter thirdDevice(tree, thirdIdentity, third);
    const auto answer = [](int row) {
        return [row](QWidget* dialog) {
            auto* list = dialog->findChild<QTreeWidget*>(QStringLiteral("Printers"));
            ASSERT_NE(list, nullptr);
            // Ours only, each with its node and USB serial.
            ASSERT_EQ(list->topLevelItemCount(), 2);
            EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("VKX3000003"));
            if (row < 0) {
                static_cast<QDialog*>(dialog)->reject();
                return;
            }
            list->setCurrentItem(list->topLevelItem(row));
            static_cast<QDialog*>(dialog)->accept();
        };
    };
    const struct {
        const char* what;
        int row;  // -1: cancelled; no answer expected when no question is
        bool asked;
        QByteArray serial;
    } clicks[] = {
        {"cancelled: nothing is done", -1, true, ""},
        {"the third chosen", 1, true, "VKX3000003"},
        {"asked no more", 0, false, "VKX3000003"},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.what);
        window->ListBox1->clear();
        PrinterSerial.clear();
        NextModalDialog dialog(answer(c.row));
        Click(window->Button9);
        EXPECT_EQ(dialog.Answered(), c.asked);
        EXPECT_EQ(PrinterSerial, c.serial);
        if (c.serial.isEmpty())
            EXPECT_EQ(LogMessages(), QStringList{"No printer was chosen: nothing was done."});
        else
            EXPECT_EQ(LogMessages().value(0), QString::fromLatin1(tree.DevicePath(thirdIdentity)));
    }
}

TEST_F(GetPrinterId, ABootLoaderIsNotAskedAndIsReleased) {
    PlugIn(FakeUsbPrinter{.productId = "0ec2"});
    Click(window->Button9);
    EXPECT_EQ(LogMessages(),
              (QStringList{"BootLoader Mode", QString::fromLatin1(device->DevicePath())}));
    EXPECT_TRUE(printer.Requests().isEmpty());
    EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
    EXPECT_EQ(window->ProgressBar1->value(), 0);
    EXPECT_TRUE(IdentityButtonsEnabled());
    EXPECT_TRUE(DeviceReleased());
}

TEST_F(GetPrinterId, AnAnswerThatCannotBeReadEndsTheCollectionWithAnErrorBox) {
    const struct {
        const char* what;
        std::function<void(AclPrinter&)> answers;
        QString says;
        int progress;
        int requests;   // nothing is asked after the answer that cannot be read
        bool recovers;  // a printer that answers right again is read as usual afterwards
    } cases[] = {
        {"a model number that does not convert",
         [](AclPrinter& p) { p.SetOidValue(kOidProductModel, "7A21"); },
         "'7A21' is not a valid integer value", 45, 4, true},
        {"a model number with a terminal sequence",
         [](AclPrinter& p) { p.SetOidValue(kOidProductModel, "\x1b[2J"); },
         "'\\x1b[2J' is not a valid integer value", 45, 4, true},
        {"a version file that keeps coming",
         [](AclPrinter& p) {
             p.SetFile(kVersionFilePath, "V2.0.17\nB2417\n" + QByteArray(1024 * 1024, 'x'),
                       0x7FFFFFFF);
         },
         // Last: the printer goes on sending its megabyte after the command ended.
         "The printer announced the file /etc/version as 2147483647 bytes long", 90, 8, false},
    };
    PlugIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.answers(printer);
        printer.ClearRecords();
        NextMessageBox errorBox(QMessageBox::Ok);
        Click(window->Button9);

        ASSERT_TRUE(errorBox.Answered());
        EXPECT_TRUE(errorBox.text.startsWith(c.says)) << errorBox.text.toStdString();
        EXPECT_EQ(errorBox.icon, QMessageBox::Critical);
        EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
        EXPECT_EQ(window->ProgressBar1->value(), c.progress);
        EXPECT_EQ(PrinterSerial, "VKX2500123");
        EXPECT_EQ(printer.Requests().size(), c.requests);
        EXPECT_TRUE(IdentityButtonsEnabled());
        EXPECT_TRUE(DeviceReleased());

        if (c.recovers) {
            printer.SetOidValue(kOidProductModel, "31265");
            Click(window->Button9);
            EXPECT_EQ(ShownIdentityText(), ComposeIdentityText(kHealthy));
        }
    }
}

// --- Other commands while a collection runs.

TEST_F(GetPrinterId, ASettingsCommandBetweenTwoStepsIsRefused) {
    PlugIn();
    window->ComboBox3->setCurrentText(QStringLiteral("15"));
    QObject::connect(window->ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
        if (value == 30)
            window->Button7->click();
    });
    Click(window->Button9);

    for (const AclRequestRecord& request : printer.Requests())
        EXPECT_NE(request.code, AclCode(AclCommand::SetSleepTime));
    EXPECT_TRUE(LogMessages().contains(
        "The printer is busy with another command. Try again when it has finished."))
        << LogMessages().join(" | ").toStdString();
    EXPECT_EQ(ShownIdentityText(), ComposeIdentityText(kHealthy));

    // Once the collection has finished, the same command goes through.
    window->Button7->click();
    EXPECT_EQ(printer.Requests().last().code, AclCode(AclCommand::SetSleepTime));
}

// --- The window while the printer keeps it waiting.

// The longest stretch in which the window's event loop did not turn, as a fast timer sees it.
class EventLoopGaps {
public:
    EventLoopGaps() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    }

    // Measures while `action` runs, the stretches before its first and after its last turn too.
    void During(const std::function<void()>& action) {
        clock_.start();
        last_ = 0;
        timer_.start();
        action();
        timer_.stop();
        Tick();
    }

    qint64 longestMs = 0;
    int turns = 0;
    qint64 totalMs = 0;

private:
    void Tick() {
        const qint64 now = clock_.elapsed();
        longestMs = std::max(longestMs, now - last_);
        last_ = now;
        totalMs = now;
        ++turns;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
};

TEST_F(GetPrinterId, TheWindowKeepsHandlingEventsWhileThePrinterIsSilent) {
    PlugIn();
    // Silent from the MAC address on: the read waits out the whole read wait (300 ms, some 15
    // slices) on the window's thread, and the silence ends the collection. A settings command
    // clicked in the middle of the wait is refused: the printer stays with the collection.
    QObject::connect(window->ProgressBar1, &QProgressBar::valueChanged, [&](int value) {
        if (value != 60)
            return;
        device->SetStalled(true);
        QTimer::singleShot(150, window.get(), [&] { window->Button7->click(); });
    });
    EventLoopGaps gaps;
    gaps.During([&] { Click(window->Button9); });

    EXPECT_GE(gaps.totalMs, 250);
    EXPECT_GE(gaps.turns, 8);
    EXPECT_LT(gaps.longestMs, 100);
    EXPECT_TRUE(LogMessages().contains(
        "The printer is busy with another command. Try again when it has finished."))
        << LogMessages().join(" | ").toStdString();
    EXPECT_EQ(LogMessages().last(), kPrinterSilentLine);
    EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
    EXPECT_TRUE(IdentityButtonsEnabled());
}

// --- A printer unplugged in the middle of the collection.

struct UnplugCase {
    const char* name;
    int request;    // 1: the print name, 2: the serial number, ... 8: the version file
    int transfers;  // of that request's answer, sent before the printer goes
    QByteArray printerSerial;
};

void PrintTo(const UnplugCase& c, std::ostream* out) {
    *out << c.name;
}

class UnpluggedDuringTheCollection : public GetPrinterId,
                                     public ::testing::WithParamInterface<UnplugCase> {};

TEST_P(UnpluggedDuringTheCollection, SaysSoAndShowsNoIdentity) {
    const UnplugCase& c = GetParam();
    PrinterSerial = "EARLIER";
    printer.SetUnplugAt(c.request, c.transfers);
    PlugIn();
    const QString node = NodeTarget();
    ASSERT_FALSE(node.isEmpty());
    NextMessageBox errorBox(QMessageBox::Ok);
    Click(window->Button9);

    EXPECT_FALSE(errorBox.Answered()) << errorBox.text.toStdString();
    const QString disconnected = QString::fromLatin1(kPrinterDisconnectedLine);
    const QStringList log = LogMessages();
    EXPECT_EQ(log.count(disconnected), 1) << log.join(" | ").toStdString();
    EXPECT_EQ(log.last(), disconnected);
    EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
    EXPECT_EQ(PrinterSerial, c.printerSerial);
    EXPECT_TRUE(IdentityButtonsEnabled());
    // The printer's side lets go of its own end of the terminal on its thread, maybe a moment
    // after the program saw the hang-up; a descriptor the program kept would stay for good.
    EXPECT_TRUE(WaitFor([&] { return !ProcessHolds(node); }, 5000)) << node.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Points, UnpluggedDuringTheCollection,
    ::testing::Values(UnplugCase{"BeforeThePrintNameComes", 1, 0, "EARLIER"},
                      UnplugCase{"BetweenTheSerialNumbersTwoReads", 2, 1, "EARLIER"},
                      UnplugCase{"BetweenTheModelNumbersTwoReads", 4, 1, "VKX2500123"},
                      UnplugCase{"BeforeTheEngineVersionComes", 7, 0, "VKX2500123"},
                      UnplugCase{"AfterTheVersionFilesSize", 8, 1, "VKX2500123"}),
    CaseName());

// --- A printer that leaves one query unanswered: silence is no empty answer.

TEST_F(GetPrinterId, ASilentQueryEndsTheCollectionWithoutAnIdentity) {
    const struct {
        const char* query;
        int request;  // 1: the print name, 2: the serial number, ... 8: the version file
        int progress;
        QByteArray printerSerial;
    } cases[] = {
        {"print name", 1, 0, "EARLIER"},         {"serial number", 2, 15, "EARLIER"},
        {"memory size", 3, 30, "VKX2500123"},    {"model number", 4, 45, "VKX2500123"},
        {"MAC address", 5, 60, "VKX2500123"},    {"firmware version", 6, 70, "VKX2500123"},
        {"engine version", 7, 80, "VKX2500123"}, {"version file", 8, 90, "VKX2500123"},
    };
    PlugIn();
    for (const auto& c : cases) {
        PrinterSerial = "EARLIER";
        printer.ClearRecords();
        printer.SetSilentAt(c.request);
        NextMessageBox errorBox(QMessageBox::Ok);
        QElapsedTimer took;
        took.start();
        Click(window->Button9);
        SCOPED_TRACE(std::string(c.query) + ", took " + std::to_string(took.elapsed()) + " ms");

        EXPECT_FALSE(errorBox.Answered()) << errorBox.text.toStdString();
        const QStringList log = LogMessages();
        EXPECT_EQ(log.last(), QString::fromLatin1(kPrinterSilentLine));
        // The OID queries say so in the log; the version file's block query only in a trace.
        EXPECT_EQ(log.value(log.size() - 2) == "ACL: Return 0 data", c.request != 8)
            << log.join(" | ").toStdString();
        EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
        EXPECT_EQ(window->ProgressBar1->value(), c.progress);
        EXPECT_EQ(PrinterSerial, c.printerSerial);
        // Nothing is asked after the silent query.
        EXPECT_EQ(printer.Requests().size(), c.request);
        EXPECT_TRUE(IdentityButtonsEnabled());
    }
}

}  // namespace
