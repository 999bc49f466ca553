#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <thread>

#include "support/CaseName.h"
#include "support/LogLines.h"
#include "usb/DeviceIo.h"
#include "usb/PrinterSession.h"
#include "usb/UsbIds.h"
#include "virtual_printer/FakeUsbTree.h"
#include "virtual_printer/ScriptedPrinter.h"
#include "virtual_printer/VirtualUsbPrinter.h"

namespace {

FakeUsbPrinter Printer(int number, QByteArray vendor, QByteArray product) {
    FakeUsbPrinter printer;
    printer.number = number;
    printer.vendorId = vendor;
    printer.productId = product;
    return printer;
}

class Connection : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tree.IsValid()); }
    QByteArray PathOf(const FakeUsbPrinter& printer) const { return tree.DevicePath(printer); }

    FakeUsbTree tree;
    DiscoveryRoots roots{tree};
    LogCapture log;
};

struct RefusedCase {
    const char* name;
    QList<FakeUsbPrinter> printers;
    bool logsFirstPath;  // false: "not found"; true: "not ours" followed by the first path
    FailureKind failure;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedConnection : public Connection, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedConnection, SaysWhyAndLeavesTheSessionUnconnected) {
    for (const FakeUsbPrinter& printer : GetParam().printers) tree.AddPrinter(printer);
    // A fresh session, and one that was connected to a boot-loader before: the earlier link
    // must not outlive the refusal.
    for (const bool connectedBefore : {false, true}) {
        SCOPED_TRACE(connectedBefore ? "connected before" : "fresh");
        PrinterSession session(log.Printers());
        if (connectedBefore) {
            FakeUsbTree earlier;
            const DiscoveryRoots earlierRoots(earlier);
            earlier.AddPrinter(Printer(0, "1286", "0ec2"));
            ASSERT_TRUE(session.Open()) << session.Failure().text.toStdString();
        }
        log.Clear();
        EXPECT_FALSE(session.Open());
        const QList<QByteArray> expected =
            GetParam().logsFirstPath
                ? QList<QByteArray>{"It is not Vidave!", PathOf(GetParam().printers.first())}
                : QList<QByteArray>{"USB Printer is not found!"};
        EXPECT_EQ(log.Bytes(), expected);
        EXPECT_FALSE(session.Connected());
        EXPECT_EQ(session.Failure().kind, GetParam().failure);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedConnection,
    ::testing::Values(RefusedCase{"NoPrinter", {}, false, FailureKind::NotFound},
                      // With no printer of ours, the first one found is named.
                      RefusedCase{"OnlyOtherMakes",
                                  {Printer(0, "04b8", "0ec2"), Printer(1, "03f0", "4a10")},
                                  true,
                                  FailureKind::OtherMake}),
    CaseName());

// A printer of another make that sorts first (a label printer on lp0) never hides ours; among
// several of ours the first is taken.
TEST_F(Connection, TakesTheFirstOfOursBehindOtherMakes) {
    const struct {
        const char* what;
        QList<FakeUsbPrinter> printers;
        int taken;
    } cases[] = {
        {"another make first", {Printer(0, "04b8", "0ec2"), Printer(1, "232b", "4a10")}, 1},
        {"two of ours", {Printer(0, "1286", "4a10"), Printer(1, "232b", "4a10")}, 0},
        {"ours between others",
         {Printer(0, "04b8", "0005"), Printer(1, "232b", "0ec2"), Printer(2, "03f0", "4a10")},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeUsbTree own;
        const DiscoveryRoots ownRoots(own);
        for (const FakeUsbPrinter& printer : c.printers) own.AddPrinter(printer);
        log.Clear();
        PrinterSession session(log.Printers());
        ASSERT_TRUE(session.Open()) << session.Failure().text.toStdString();
        const QByteArray path = own.DevicePath(c.printers[c.taken]);
        EXPECT_EQ(session.Printer().path, path);
        EXPECT_EQ(log.Bytes().value(log.Bytes().size() - 1), path);
    }
}

TEST(VendorCheck, ComparesTheLowerCaseIdsExactly) {
    const struct {
        const char* path;
        bool accepted;
    } cases[] = {
        {"/dev/usb/lp0#vid_232b&pid_4a10", true},  {"/dev/usb/lp0#vid_1286&pid_0ec2", true},
        {"/dev/usb/lp0#vid_232B&pid_4a10", false}, {"/dev/usb/lp0#VID_232b&pid_4a10", false},
        {"/dev/usb/lp0#vid_04b8&pid_232b", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsAcceptedVendorPath(c.path), c.accepted) << c.path;
}

TEST_F(Connection, OpensTheFirstPrinterAndNotesBootLoaderMode) {
    const struct {
        FakeUsbPrinter printer;
        bool bootLoader;
    } cases[] = {
        {Printer(0, "1286", "0ec2"), true},
        {Printer(1, "232b", "4a10"), false},  // resets the mode the earlier connection set
        {Printer(2, "232b", "0ec2"), true},
    };
    // One session through all of them, as a window connects again and again.
    PrinterSession session(log.Printers());
    for (const auto& c : cases) {
        FakeUsbTree own;
        DiscoveryRoots ownRoots(own);
        own.AddPrinter(c.printer);
        log.Clear();

        ASSERT_TRUE(session.Open()) << own.DevicePath(c.printer).constData() << ": "
                                    << session.Failure().text.toStdString();
        EXPECT_TRUE(session.Connected());
        EXPECT_FALSE(session.Failure());
        EXPECT_EQ(session.Printer().path, own.DevicePath(c.printer));
        EXPECT_EQ(session.BootLoader(), c.bootLoader);
        QList<QByteArray> expected{own.DevicePath(c.printer)};
        if (c.bootLoader)
            expected.prepend("BootLoader Mode");
        EXPECT_EQ(log.Bytes(), expected);
        session.Close();
        EXPECT_FALSE(session.Connected());
    }
}

TEST_F(Connection, ABusyPrinterIsOneClearLineAndFalse) {
    ScriptedPrinter behaviour;
    const FakeUsbPrinter identity = Printer(0, "232b", "4a10");
    VirtualUsbPrinter printer(tree, identity, behaviour);
    ASSERT_TRUE(printer.Error().isEmpty()) << printer.Error().toStdString();
    printer.SetBusy(true);

    PrinterSession session(log.Printers());
    EXPECT_FALSE(session.Open());
    EXPECT_FALSE(session.Connected());
    EXPECT_EQ(session.Failure().kind, FailureKind::Busy);
    const QList<QByteArray> shown = log.Bytes();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], printer.DevicePath());
    EXPECT_TRUE(shown[1].startsWith("Cannot open the printer " +
                                    QFile::encodeName(tree.NodePath(0)) + ": "));
    EXPECT_TRUE(shown[1].contains("Another program is using the printer")) << shown[1].constData();

    // Once the other program lets go, the same printer connects.
    printer.SetBusy(false);
    EXPECT_TRUE(session.Open()) << session.Failure().text.toStdString();
    EXPECT_TRUE(session.Connected());
}

// A printer plugged in without a printer node: its path, then one line with the cause and the
// next step, whether the connection chose it or a command opens the path it found itself.
TEST_F(Connection, APrinterWithoutANodeSaysWhatStandsInTheWay) {
    const struct {
        FakeInterface interface;
        QByteArray line;
        FailureKind failure;
    } cases[] = {
        {FakeInterface::HeldByLibusb,
         "The printer usb:1-1 is held by another program through libusb (usually ipp-usb or the "
         "print system's usb backend): stop it for the upgrade (sudo systemctl stop ipp-usb "
         "cups), then try again.",
         FailureKind::Busy},
        {FakeInterface::NoUsbNode,
         "The printer usb:1-1 has no printer device node, and its USB device node "
         "$DEV/bus/usb/001/002 is missing: load the kernel's USB printer driver (sudo modprobe "
         "usblp), or give this system the USB devices (/dev/bus/usb), then try again.",
         FailureKind::NoNode},
        // Free: reached through libusb, which finds no USB device in an empty file.
        {FakeInterface::Free,
         "Cannot open the printer usb:1-1 through libusb (reading its USB device): ",
         FailureKind::Failed},
    };
    for (const auto& c : cases) {
        FakeUsbTree plugged;
        DiscoveryRoots pluggedRoots(plugged);
        const QByteArray path =
            plugged.AddDeviceWithoutNode(Printer(0, "232b", "4a10"), c.interface);
        QByteArray line = c.line;
        line.replace("$DEV", QFile::encodeName(plugged.DevRoot()));
        // A line ending in ": " is followed by the system's reason.
        const auto matches = [&](const QByteArray& shown) {
            return line.endsWith(": ") ? shown.startsWith(line) && shown.size() > line.size()
                                       : shown == line;
        };
        log.Clear();
        PrinterSession session(log.Printers());
        EXPECT_FALSE(session.Open());
        ASSERT_EQ(log.Bytes().size(), 2);
        EXPECT_EQ(log.Bytes()[0], path);
        EXPECT_TRUE(matches(log.Bytes()[1])) << log.Bytes()[1].constData();
        EXPECT_EQ(session.Failure().kind, c.failure);
        EXPECT_FALSE(session.Connected());

        PrinterFailure failure;
        EXPECT_EQ(OpenMachineDevice(path, log.Context(), failure), nullptr);
        EXPECT_TRUE(matches(failure.text.toUtf8())) << failure.text.toStdString();
        EXPECT_EQ(failure.kind, c.failure);
    }
}

// Another program with a file open under a command name of our choosing (a link of that name
// to `sleep`), holding the lock a program using the printer holds.
class HoldingProgram {
public:
    HoldingProgram(const QString& name, const QString& file) {
        const QString program = folder_.filePath(name);
        if (!QFile::link(QStandardPaths::findExecutable(QStringLiteral("sleep")), program))
            return;
        process_.start(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("exec 3<>\"$1\" && flock -n 3 && exec \"$2\" 30"),
             QStringLiteral("sh"), file, program});
        if (!process_.waitForStarted())
            return;
        // Ready once the shell has become the program, the file open and locked.
        QFile comm(QStringLiteral("/proc/%1/comm").arg(process_.processId()));
        for (int i = 0; i < 500 && !ready_; ++i) {
            if (comm.open(QIODevice::ReadOnly)) {
                ready_ = comm.readAll().trimmed() == name.toUtf8();
                comm.close();
            }
            if (!ready_)
                QThread::msleep(10);
        }
    }
    ~HoldingProgram() {
        process_.kill();
        process_.waitForFinished();
    }
    bool Ready() const { return ready_; }
    qint64 Pid() const { return process_.processId(); }

private:
    QTemporaryDir folder_;
    QProcess process_;
    bool ready_ = false;
};

// The line names the program that holds the printer; stopping the print services is only the
// advice when they are the holder (or the holder is unknown, above).
TEST_F(Connection, AHeldPrinterNamesItsHolder) {
    const struct {
        const char* holder;
        bool node;  // a printer node, or a printer without one held through libusb
        QString line;
    } cases[] = {
        {"korvex-firmware", true,
         "Cannot open the printer $NODE: $BUSY. Another program is using the printer "
         "(korvex-firmware, process $PID): close it and try again."},
        {"korvex-firmware", false,
         "The printer usb:1-1 is held by another program through libusb (korvex-firmware, "
         "process $PID): close it or wait for it to finish, then try again."},
        {"ipp-usb", false,
         "The printer usb:1-1 is held by another program through libusb (ipp-usb, process $PID): "
         "stop it for the upgrade (sudo systemctl stop ipp-usb cups), then try again."},
    };
    for (const auto& c : cases) {
        FakeUsbTree plugged;
        DiscoveryRoots pluggedRoots(plugged);
        QString held;
        if (c.node) {
            held = plugged.AddPrinter(Printer(0, "232b", "4a10"));
        } else {
            plugged.AddDeviceWithoutNode(Printer(0, "232b", "4a10"), FakeInterface::HeldByLibusb);
            held = plugged.DevRoot() + "/bus/usb/001/002";
        }
        const HoldingProgram holder(QString::fromLatin1(c.holder), held);
        ASSERT_TRUE(holder.Ready()) << c.holder;
        QString line = c.line;
        line.replace("$NODE", held)
            .replace("$BUSY", QString::fromLocal8Bit(std::strerror(EBUSY)))
            .replace("$PID", QString::number(holder.Pid()));

        log.Clear();
        PrinterSession session(log.Printers());
        EXPECT_FALSE(session.Open());
        ASSERT_EQ(log.Messages().size(), 2);
        EXPECT_EQ(log.Messages()[1].toStdString(), line.toStdString());
        EXPECT_EQ(session.Failure().kind, FailureKind::Busy);
    }
}

TEST_F(Connection, SystemMessagesReachTheLogInTheirOwnCharacters) {
    // The device folder's name is outside Latin-1: the failure line must show it as the system
    // names it, neither as "?" nor as its UTF-8 bytes one character each.
    const QString devRoot = tree.DevRoot() + QStringLiteral("/../Gerät-Принтер");
    ASSERT_TRUE(QDir().mkpath(devRoot));
    ASSERT_TRUE(QFile::link(tree.DevRoot() + "/usb", devRoot + "/usb"));
    DiscoveryRoots nonLatinRoots(tree.SysfsRoot(), devRoot);
    ScriptedPrinter behaviour;
    VirtualUsbPrinter printer(tree, Printer(0, "232b", "4a10"), behaviour);
    ASSERT_TRUE(printer.Error().isEmpty()) << printer.Error().toStdString();
    printer.SetBusy(true);
    log.Clear();
    const QStringList& lines = log.Lines();

    PrinterSession session(log.Printers());
    EXPECT_FALSE(session.Open());
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].contains(QStringLiteral("] : Cannot open the printer ") + devRoot +
                                  QStringLiteral("/usb/lp0: ")))
        << lines[1].toStdString();
    EXPECT_FALSE(lines[1].contains(u'?')) << lines[1].toStdString();
}

TEST_F(Connection, APrinterWithoutAccessNamesTheCure) {
    tree.AddPrinter(Printer(0, "232b", "4a10"));
    ASSERT_TRUE(QFile::setPermissions(tree.NodePath(0), QFile::Permissions()));
    // Root opens anything: the check runs in a child that gives up root first.
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        PrinterFailure failure;
        const QByteArray reason = OpenMachineDevice(tree.DevicePath(Printer(0, "232b", "4a10")),
                                                    log.Context(), failure) == nullptr
                                      ? failure.text.toLatin1()
                                      : QByteArray("opened");
        [[maybe_unused]] auto written =
            write(channel[1], reason.constData(), size_t(reason.size()));
        // The kind goes back as the exit status: 3 when the open failed for another reason.
        _exit(failure.kind == FailureKind::NoAccess ? 0 : 3);
    }
    close(channel[1]);
    QByteArray reason;
    char chunk[512];
    for (ssize_t n; (n = read(channel[0], chunk, sizeof chunk)) > 0;) reason.append(chunk, n);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << reason.constData();
    EXPECT_TRUE(reason.startsWith("Cannot open the printer " + QFile::encodeName(tree.NodePath(0))))
        << reason.constData();
    EXPECT_TRUE(reason.contains("group \"lp\"")) << reason.constData();
    EXPECT_TRUE(reason.contains("udev rule")) << reason.constData();
}

// Two commands in one process, each on its own printer with its own context: a stop asked of one
// ends only that one's wait, and each log holds only its own lines.
TEST_F(Connection, TwoSessionsKeepTheirOwnLogAndStop) {
    struct Command {
        explicit Command(FakeUsbTree& tree, int number)
            : device(tree, Printer(number, "232b", "4a10"), behaviour) {
            log.Printers().run.stop = [this] { return stopAsked.load(); };
        }
        ScriptedPrinter behaviour;  // answers nothing: every read waits
        VirtualUsbPrinter device;
        LogCapture log{{std::chrono::seconds(20), std::chrono::seconds(20)}};
        std::atomic<bool> stopAsked = false;
        std::atomic<bool> waitEnded = false;
    };
    Command first(tree, 0);
    Command second(tree, 1);
    ASSERT_TRUE(first.device.Error().isEmpty()) << first.device.Error().toStdString();
    ASSERT_TRUE(second.device.Error().isEmpty()) << second.device.Error().toStdString();
    PrinterSession firstSession(first.log.Printers(), first.device.DevicePath());
    PrinterSession secondSession(second.log.Printers(), second.device.DevicePath());
    ASSERT_TRUE(firstSession.Open()) << firstSession.Failure().text.toStdString();
    ASSERT_TRUE(secondSession.Open()) << secondSession.Failure().text.toStdString();
    EXPECT_EQ(first.log.Bytes(), QList<QByteArray>{first.device.DevicePath()});
    EXPECT_EQ(second.log.Bytes(), QList<QByteArray>{second.device.DevicePath()});

    const auto wait = [](PrinterSession& session, Command& command) {
        return std::thread([&session, &command] {
            char buffer[64];
            EXPECT_EQ(ReadDevice(session.Link(), buffer, sizeof buffer), 0);
            command.waitEnded = true;
        });
    };
    std::thread firstWait = wait(firstSession, first);
    std::thread secondWait = wait(secondSession, second);
    const auto ends = [](const Command& command) {
        for (int i = 0; i < 100 && !command.waitEnded; ++i) QThread::msleep(20);
        return command.waitEnded.load();
    };
    first.stopAsked = true;
    EXPECT_TRUE(ends(first));
    // A look at least as long as the stop takes to be seen: the other wait goes on.
    QThread::msleep(300);
    EXPECT_FALSE(second.waitEnded);
    second.stopAsked = true;
    EXPECT_TRUE(ends(second));
    firstWait.join();
    secondWait.join();
    EXPECT_EQ(firstSession.Link().Failure().kind, FailureKind::Stopped);
    EXPECT_EQ(secondSession.Link().Failure().kind, FailureKind::Stopped);
    EXPECT_EQ(first.log.Bytes(), QList<QByteArray>{first.device.DevicePath()});
    EXPECT_EQ(second.log.Bytes(), QList<QByteArray>{second.device.DevicePath()});
}

}  // namespace
