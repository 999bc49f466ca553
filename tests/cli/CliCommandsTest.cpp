// korvex-firmware's commands other than the upgrade, run as a separate process against virtual
// printers: what goes to stdout, the log lines on stderr and the exit status.

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>

#include "CliProgramTest.h"
#include "acl/AclCommand.h"
#include "acl/DeviceInfo.h"
#include "acl/OidValues.h"
#include "core/Environment.h"
#include "identity/IdentityCollection.h"
#include "support/FwrSamples.h"

namespace {

// A file that cannot be opened yields the text "(unreadable)" instead of an empty array, so a
// missing file fails a comparison with a readable message and cannot pass for an empty one.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Each row of the tables below is its own run of the program. The answers go to stdout with status
// 0 and a silent stderr. The mistakes go to stderr with status 2 and an empty stdout, so a script
// reading stdout gets no usage text in place of a result.
TEST_F(CliProgram, HelpAndVersionAnswerAndAMistypedCommandLineIsAUsageError) {
    // The printer is plugged in only so that the last check has something to count: with no
    // printer there, a received count of 0 could not be asked for.
    PlugIn();
    // Only the beginning of each answer is compared, so the rest of a help text can change freely.
    // The last row shows that a help option wins over a wrong argument: "x" is no number of
    // minutes, yet "-h" after it still gives the help and status 0.
    const struct {
        QStringList arguments;
        QByteArray startsWith;
    } answers[] = {
        {{"--version"}, "korvex-firmware 5.2\n"},
        {{"--help"}, "Usage: korvex-firmware [GLOBAL OPTIONS] COMMAND [OPTIONS] [ARGS]\n"},
        {{"-q", "id", "--help"}, "Usage: korvex-firmware id [--save FILE | --save-dir DIR]"},
        {{"help", "upgrade"}, "Usage: korvex-firmware upgrade FILE [--wait[=SECONDS]] "},
        {{"set-sleep", "x", "-h"}, "Usage: korvex-firmware set-sleep MINUTES [--json]\n"},
    };
    for (const auto& c : answers) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome run = Run(c.arguments);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out.startsWith(c.startsWith)) << run.out.toStdString();
        EXPECT_EQ(run.err, "");
    }
    // The exit statuses are looked for as table rows: a line break, two blanks, then the number
    // padded to five columns. The padding keeps "1" from being found in the row of "129" or "130".
    // The last three are 128 plus a signal number: 1 for SIGHUP, 2 for SIGINT and 15 for SIGTERM.
    const QByteArray help = Run({"--help"}).out;
    for (const char* status :
         {"\n  0    ", "\n  1    ", "\n  2    ", "\n  3    ", "\n  4    ", "\n  5    ", "\n  6    ",
          "\n  7    ", "\n  8    ", "\n  9    ", "\n  129  ", "\n  130  ", "\n  143  "})
        EXPECT_TRUE(help.contains(status)) << status;
    // Both ways of asking for a command's help must give the same bytes.
    EXPECT_EQ(Run({"help", "list"}).out, Run({"list", "--help"}).out);

    // Each row is refused for the command line alone: no command, an unknown one, too many or too
    // few arguments, an option of another command, a value missing, empty or unwanted, or a number
    // out of range, such as 256 or -1 for set-sleep. The files named here do not exist in the
    // test, and that must not matter, because a missing file would end with status 6 and not 2.
    const QStringList mistakes[] = {
        {},
        {"-v"},
        {"frobnicate"},
        {"list", "extra"},
        {"list", "--save", "x"},
        {"id", "--wait"},
        {"id", "--save", "a", "--save-dir", "b"},
        {"id", "--save="},
        {"id", "--json=yes"},
        {"upgrade"},
        {"upgrade", "a.bin", "b.bin"},
        {"upgrade", "a.bin", "--wait=0"},
        {"upgrade", "a.bin", "--wait=ten"},
        {"set-language"},
        {"set-language", "10"},
        {"print-page", "3x"},
        {"set-sleep", "256"},
        {"set-sleep", "-1"},
        {"-q", "-v", "list"},
        {"--printer"},
        {"help", "frobnicate"},
        {"id", "--save-dir=a", "--save-dir=b"},
        {"id", "--record"},
        {"id", "--all"},
        {"list", "--unless-version", "V1"},
        {"upgrade", "a.bin", "--unless-version"},
    };
    for (const QStringList& arguments : mistakes) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const Outcome run = Run(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // The message has a fixed frame, the program's name in front and the pointer to the help
        // as the last line. What stands between is left open here and checked for chosen mistakes
        // in the next table.
        EXPECT_TRUE(run.err.startsWith("korvex-firmware: ")) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith("\nTry \"korvex-firmware --help\".\n"))
            << run.err.toStdString();
    }
    // These mistakes need a message that names the exact conflict. The option counts as given
    // twice whether it stands before or after the command, as the first row shows with one
    // --printer on each side of "list".
    const struct {
        QStringList arguments;
        QByteArray says;
    } twice[] = {
        {{"--printer", "A", "list", "--printer", "B"}, "--printer is given twice"},
        {{"id", "--save", "a", "--save", "b"}, "--save is given twice"},
        {{"upgrade", "a.bin", "--wait=5", "--wait"}, "--wait is given twice"},
        {{"upgrade", "a.bin", "--wait", "20"},
         "upgrade does not take \"20\": to wait 20 seconds, write --wait=20"},
        {{"--record", "a", "id", "--record", "b"}, "--record is given twice"},
        {{"--record", "a", "--replay", "b", "id"}, "--record and --replay are given together"},
        {{"--replay", "a", "--virtual-printer", "id"},
         "--replay and --virtual-printer are given together"},
        // Only upgrade and inventory take several printers, and none of them one by one in a
        // recording.
        {{"set-sleep", "5", "--printer", "A", "--printer", "B"}, "--printer is given twice"},
        {{"upgrade", "a.bin", "--all", "--printer", "A"}, "--all and --printer are given together"},
        {{"--record", "r", "inventory"}, "inventory with several printers cannot be recorded"},
        {{"upgrade", "a.bin", "--printer", "A", "--printer", "B", "--replay", "r"},
         "upgrade with several printers cannot be replayed"},
    };
    // Only the start of stderr is compared, since the hint about --help follows the message. The
    // comparison includes the program's name, so nothing may be printed ahead of it.
    for (const auto& c : twice)
        EXPECT_TRUE(Run(c.arguments).err.startsWith("korvex-firmware: " + c.says)) << c.says.data();
    // Nothing of it reached the printer.
    EXPECT_EQ(devices.front()->ReceivedCount(), 0);
}

// ldd resolves the libraries the program is linked to, directly or through other libraries, so a
// window library pulled in by a dependency is found as well. A library opened at run time by name
// would not show up in this list.
TEST_F(CliProgram, NoWindowLibraryIsLoaded) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(KORVEX_CLI_PATH)});
    // QProcess reports a program that does not exist as not started. That is a property of the
    // machine and not of the command, so the test is skipped and does not fail.
    if (!ldd.waitForStarted())
        GTEST_SKIP() << "no ldd on this machine";
    ASSERT_TRUE(ldd.waitForFinished());
    const QByteArray libraries = ldd.readAllStandardOutput();
    // This check gives the ones below their meaning: an empty output from ldd would contain none
    // of the window libraries either and would pass them all.
    EXPECT_TRUE(libraries.contains("libQt6Core")) << libraries.toStdString();
    for (const char* window :
         {"libQt6Gui", "libQt6Widgets", "libxcb", "libX11", "libGL", "libwayland"})
        EXPECT_FALSE(libraries.contains(window)) << window;
}

TEST_F(CliProgram, ListShowsEveryPrinterInterfaceInDiscoveryOrderWithoutOpeningOne) {
    // The printers are added with numbers 2, 1 and then 0 from PlugIn, and the list is expected as
    // 0, 1, 2. The order of adding therefore cannot produce the expected result by itself.
    FakeUsbPrinter bootLoader;
    bootLoader.number = 1;
    // Written in capitals on purpose: both forms of the list are expected to show it as "0ec2".
    bootLoader.productId = "0EC2";
    bootLoader.serial = "VP000002";
    // This device has no product text at all, while the other make below has an empty serial
    // number. Both come out as an empty string in the JSON and as "-" in the table.
    bootLoader.product.reset();
    FakeUsbPrinter otherMake;
    otherMake.number = 2;
    otherMake.vendorId = "04b8";
    otherMake.productId = "0005";
    otherMake.serial = "";
    otherMake.product = "Stylus Printer";
    tree.AddPrinter(otherMake);
    tree.AddOtherDevice("hiddev0");
    tree.AddPrinter(bootLoader);
    // Held by another program: listing must not need it.
    PlugIn().SetBusy(true);

    const Outcome json = Run({"list", "--json"});
    EXPECT_EQ(json.status, 0) << json.err.toStdString();
    EXPECT_EQ(json.err, "");
    // Builds one expected JSON object. The state is fixed to "node" because every device in this
    // test has a device node; a printer without one has a different state and is tested
    // separately.
    const auto entry = [&](int number, const char* vendor, const char* product, const char* serial,
                           const char* text, const char* kind) {
        return QJsonObject{{"path", tree.NodePath(number)},
                           {"vendorId", vendor},
                           {"productId", product},
                           {"serial", serial},
                           {"product", text},
                           {"kind", kind},
                           {"state", "node"}};
    };
    // Comparing the whole array checks order, number and fields at once. The device added as
    // hiddev0 is not a printer, so a fourth entry for it would fail here.
    EXPECT_EQ(Json(json.out).array(),
              (QJsonArray{entry(0, "232b", "4a10", "VP000001", "Virtual Laser Printer", "printer"),
                          entry(1, "232b", "0ec2", "VP000002", "", "boot-loader"),
                          entry(2, "04b8", "0005", "", "Stylus Printer", "other-make")}));

    const Outcome table = Run({"list"});
    EXPECT_EQ(table.status, 0);
    const QList<QByteArray> rows = table.out.trimmed().split('\n');
    // One heading and three printers. This must stop the test when it fails, because the loop
    // below reads rows 0 to 3 by index.
    ASSERT_EQ(rows.size(), 4) << table.out.toStdString();
    // The first five columns hold no blanks, and the last takes the rest of the line, since a
    // product name such as "Virtual Laser Printer" has blanks of its own. That is also why an
    // empty serial number needs its "-": without it the kind would be read as the serial number
    // and the columns after it would shift.
    const QRegularExpression columns(
        QStringLiteral("^(\\S+) +(\\S+) +(\\S+) +(\\S+) +(\\S+) +(.+)$"));
    const QStringList expected[] = {
        {"PATH", "ID", "SERIAL", "KIND", "STATE", "PRODUCT"},
        {tree.NodePath(0), "232b:4a10", "VP000001", "printer", "node", "Virtual Laser Printer"},
        {tree.NodePath(1), "232b:0ec2", "VP000002", "boot-loader", "node", "-"},
        {tree.NodePath(2), "04b8:0005", "-", "other-make", "node", "Stylus Printer"},
    };
    for (int i = 0; i < 4; ++i) {
        const auto match = columns.match(QString::fromLocal8Bit(rows[i]));
        ASSERT_TRUE(match.hasMatch()) << rows[i].toStdString();
        // The first captured text is the whole line, so mid(1) leaves just the six columns.
        EXPECT_EQ(match.capturedTexts().mid(1), expected[i]);
    }
    EXPECT_EQ(devices.front()->ReceivedCount(), 0);
}

// A printer whose printer interface another program holds through libusb has no node: `list`
// shows it with its state, and a command that needs it ends as "busy" with the cause.
TEST_F(CliProgram, AHeldPrinterIsListedWithItsStateAndEndsACommandAsBusy) {
    FakeUsbPrinter held;
    held.serial = "VP000009";
    tree.AddDeviceWithoutNode(held, FakeInterface::HeldByLibusb);

    const Outcome json = Run({"list", "--json"});
    EXPECT_EQ(json.status, 0) << json.err.toStdString();
    // With no device node to name, the path is the USB position "usb:1-1". The other fields are
    // the same as for a printer that can be opened, so a script can still tell which printer is
    // held.
    EXPECT_EQ(Json(json.out).array(), (QJsonArray{QJsonObject{{"path", "usb:1-1"},
                                                              {"vendorId", "232b"},
                                                              {"productId", "4a10"},
                                                              {"serial", "VP000009"},
                                                              {"product", "Virtual Laser Printer"},
                                                              {"kind", "printer"},
                                                              {"state", "held"}}}));

    // With -q the log lines are left out, yet the cause must still be said. The status is 5, the
    // same as for a printer whose node is there but in use.
    const Outcome id = Run({"-q", "id"});
    EXPECT_EQ(id.status, 5);
    EXPECT_TRUE(id.err.contains("is held by another program through libusb"))
        << id.err.toStdString();
}

TEST_F(CliProgram, ListWithoutPrintersSaysSo) {
    // The class folder exists but is empty, which stands for a machine with USB printer support
    // and no printer. The variable set next makes the program look in this tree and not in that of
    // the machine running the test.
    ASSERT_TRUE(QDir(files.path()).mkpath("sys/class/usbmisc"));
    SetEnvironment(kSysfsRootVariable, files.filePath("sys"));
    for (const bool json : {false, true}) {
        const Outcome run = Run(json ? QStringList{"list", "--json"} : QStringList{"list"});
        EXPECT_EQ(run.status, 3);
        // The JSON form still prints a valid document, an empty array, so a script can parse
        // stdout before it looks at the status. The table form prints nothing, not even its
        // heading. The status and the line on stderr are the same for both.
        EXPECT_EQ(run.out, json ? "[]\n" : "");
        EXPECT_EQ(run.err, "korvex-firmware: no USB printer found\n");
    }
}

// Values with blanks around them, as printers send them: the text trims some fields and keeps
// others as they are, and the JSON fields are what the text holds.
TEST_F(CliProgram, IdPrintsTheIdentityTextAndItsFields) {
    printer.SetOidValue(kOidFirmwareVersion, "V3.1.4  ");
    printer.SetOidValue(kOidPrintName, "P2200 Laser ");
    printer.SetOidValue(kOidEngineVersion, " E2.00");
    PlugIn();

    const Outcome plain = Run({"id"});
    ASSERT_EQ(plain.status, 0) << plain.err.toStdString();
    // Trimming and then putting one line break back proves that stdout holds the identity text and
    // exactly one line break, with no blanks around it.
    const QByteArray identity = plain.out.trimmed();
    EXPECT_EQ(plain.out, identity + '\n');
    // The log list is searched for a whole message, so the two blanks after the version must be
    // there: the log shows the value as the printer sent it, while the JSON field checked below is
    // trimmed to "V3.1.4".
    EXPECT_TRUE(plain.log.contains("Firmware Version: V3.1.4  "));
    EXPECT_TRUE(plain.log.contains("Build: B2417"));

    const Outcome json = Run({"id", "--json"});
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    const QJsonObject fields = Json(json.out).object();
    // QJsonObject returns its keys in sorted order, so the expected names are sorted too.
    // Comparing the full list makes an added or a renamed field fail, not only a missing one.
    EXPECT_EQ(fields.keys(), (QStringList{"build", "engineVersion", "firmwareVersion", "identity",
                                          "macAddress", "memorySize", "modelCode", "path",
                                          "printName", "serialNumber", "usbSerial"}));
    // The printer as list --json names it, to join the two on a host with several printers.
    const QJsonObject listed = Json(Run({"list", "--json"}).out).array().first().toObject();
    EXPECT_EQ(fields["path"], listed["path"]);
    EXPECT_EQ(fields["usbSerial"], listed["serial"]);
    // Two missing fields would also compare as equal in the line above, so the value must be there
    // as well.
    EXPECT_FALSE(fields["usbSerial"].toString().isEmpty());
    EXPECT_EQ(fields["identity"].toString().toLatin1(), identity);
    EXPECT_EQ(fields["firmwareVersion"], "V3.1.4");
    EXPECT_EQ(fields["printName"], "P2200 Laser ");
    EXPECT_EQ(fields["engineVersion"], " E2.00");

    // serial::model::MAC::firmware$SIG<md5>::build::memory::print name::engine::5.2
    const QStringList text = QString::fromLatin1(QByteArray::fromBase64(identity))
                                 .replace(QStringLiteral("$SIG"), QStringLiteral("::"))
                                 .split(QStringLiteral("::"));
    // The eight "::" of the text and the one put in place of "$SIG" make nine separators and so
    // ten parts, numbered 0 to 9. The print name and the engine version keep their blanks through
    // this split. The loop below indexes the parts, so the count has to be right first.
    ASSERT_EQ(text.size(), 10) << text.join('|').toStdString();
    // The position in this list is the position in the split text. Part 4 is the checksum after
    // "$SIG"; it has no JSON field of its own, so its place is held by a null pointer and skipped
    // in the loop.
    const char* keys[] = {"serialNumber", "modelCode",  "macAddress", "firmwareVersion", nullptr,
                          "build",        "memorySize", "printName",  "engineVersion"};
    for (int i = 0; i < 9; ++i) {
        if (keys[i] != nullptr) {
            EXPECT_EQ(fields[keys[i]].toString(), text[i]) << keys[i];
        }
    }
    EXPECT_EQ(text[9], "5.2");
}

// The window program against the same printer, headless: what it logged from the connection on
// (its device path line) and the identity text it showed.
struct WindowRun {
    // The messages in the form LogMessages gives them, which is also the form of Outcome::log, so
    // the two lists can be compared directly.
    QList<QByteArray> log;
    // Empty when the window's output has no "Memo1: " line.
    QByteArray identity;
};

// Waits for the window program to end by itself and takes both results from its stdout. The caller
// must have started it with an option that makes it quit, otherwise the wait runs into the limit
// and the expectation fails.
WindowRun ReadWindowRun(QProcess& window) {
    EXPECT_TRUE(window.waitForFinished(CliProgram::kLimitMs));
    EXPECT_EQ(window.exitCode(), 0) << window.readAllStandardError().toStdString();
    WindowRun run;
    // Reading takes the bytes out of the process's buffer, so the output is kept here and used
    // twice, for the log and for the memo line.
    const QByteArray out = window.readAllStandardOutput();
    // The window may log other lines before it connects. Everything ahead of the first message
    // with "#vid_", the device path, is dropped, so that both programs' logs start at the same
    // point. If no such message exists the list ends up empty.
    run.log = CliProgram::LogMessages(out);
    while (!run.log.isEmpty() && !run.log.first().contains("#vid_")) run.log.removeFirst();
    // The multiline option lets ^ and $ match at each line of the output and not only at its two
    // ends. Without a match the captured text is empty, which the caller checks for.
    const auto memo =
        QRegularExpression(QStringLiteral("^Memo1: (.*)$"), QRegularExpression::MultilineOption)
            .match(QString::fromLatin1(out));
    run.identity = memo.captured(1).toLatin1();
    return run;
}

// Both programs read the same printer one after the other, and the comparison covers the text
// shown, the log messages and the raw bytes of each request. Changing what one of them asks or in
// which order it asks makes this test fail until the other follows.
TEST_F(CliProgram, IdSendsTheWindowsRequestsAndShowsItsIdentityText) {
    // A slash, a tab and a trailing blank are values that the two programs could easily treat
    // differently; with plain letters and digits such a difference would stay hidden.
    printer.SetOidValue(kOidSerialNumber, "AB/CD 7788\t");
    printer.SetOidValue(kOidFirmwareVersion, "V2.1.0 ");
    PlugIn();
    QProcess windowProcess;
    StartWindow(windowProcess, {"--click", "Button9", "--quit-when-done"});
    const WindowRun window = ReadWindowRun(windowProcess);
    // The window's requests are put aside before the records are cleared. In the other order they
    // would be lost, and without clearing, the command's requests would be counted on top of the
    // window's.
    const QList<AclRequestRecord> windowRequests = printer.Requests();
    printer.ClearRecords();

    const Outcome cli = Run({"id"});
    ASSERT_EQ(cli.status, 0) << cli.err.toStdString();
    ASSERT_FALSE(window.identity.isEmpty());
    EXPECT_EQ(cli.out, window.identity + '\n');
    EXPECT_EQ(cli.log, window.log);
    const QList<AclRequestRecord> cliRequests = printer.Requests();
    // The counts must agree before the requests are compared one by one, because the loop reads
    // both lists with the same index.
    ASSERT_EQ(cliRequests.size(), windowRequests.size());
    for (qsizetype i = 0; i < cliRequests.size(); ++i)
        EXPECT_EQ(cliRequests[i].raw, windowRequests[i].raw) << "request " << i;
}

// Covers where the file goes, what it holds and what must stay untouched. In each case where
// saving fails the status is 1, even though the printer was read successfully.
TEST_F(CliProgram, IdSavesTheIdentityFileAsSaveIdToFileDoes) {
    printer.SetOidValue(kOidSerialNumber, "AB/CD");
    PlugIn();
    ASSERT_TRUE(QDir(files.path()).mkdir("ids"));
    // The link leads to a file with known content, so that a write through the link would show up
    // as a change in that content.
    const QString target = WriteFile("elsewhere.txt", "keep me");
    const QString link = files.filePath("link.txt");
    ASSERT_TRUE(QFile::link(target, link));

    const Outcome toFolder = Run({"id", "--save-dir", files.filePath("ids")});
    ASSERT_EQ(toFolder.status, 0) << toFolder.err.toStdString();
    const QByteArray identity = toFolder.out.trimmed();
    // The serial number's slash cannot name another folder.
    const QString saved = files.filePath("ids/KorvexID_AB_CD.txt");
    // The listing of the whole folder is compared, so the file must have this name and no second
    // file, such as a temporary one, may be left beside it.
    EXPECT_EQ(QDir(files.filePath("ids")).entryList(QDir::Files),
              QStringList{"KorvexID_AB_CD.txt"});
    // In the file the identity ends with a carriage return and a line feed, while on stdout it
    // ends with a line feed alone.
    EXPECT_EQ(ReadFile(saved), identity + "\r\n");
    EXPECT_TRUE(toFolder.err.contains("korvex-firmware: identity saved to " + saved.toLocal8Bit()));

    // A missing folder is made for this user, but only inside a folder that is there.
    const Outcome newFolder = Run({"-q", "id", "--save-dir", files.filePath("new")});
    EXPECT_EQ(newFolder.status, 0) << newFolder.err.toStdString();
    EXPECT_EQ(ReadFile(files.filePath("new/KorvexID_AB_CD.txt")), identity + "\r\n");
    struct stat made {};
    ASSERT_EQ(stat(QFile::encodeName(files.filePath("new")).constData(), &made), 0);
    // Only the permission bits are compared; the mask removes the file type that st_mode also
    // holds. 0700 means that just the owner may list or enter the new folder.
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    // Here the parent folder is missing too. The run must fail without making either of them, so a
    // mistyped path does not leave a chain of new folders behind.
    const Outcome deeper = Run({"-q", "id", "--save-dir", files.filePath("missing/deeper")});
    EXPECT_EQ(deeper.status, 1);
    EXPECT_TRUE(deeper.err.contains("does not exist")) << deeper.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(files.filePath("missing")));

    // With --json only stdout changes its form. The saved file holds the same identity text as
    // before, which the next comparison confirms.
    const Outcome toFile = Run({"id", "--json", "--save=" + files.filePath("id.txt")});
    ASSERT_EQ(toFile.status, 0) << toFile.err.toStdString();
    EXPECT_EQ(ReadFile(files.filePath("id.txt")), identity + "\r\n");

    const Outcome throughLink = Run({"-q", "id", "--save", link});
    EXPECT_EQ(throughLink.status, 1);
    // The identity is still printed although it could not be saved, so the reading is not lost and
    // the printer need not be asked again.
    EXPECT_EQ(throughLink.out, identity + '\n');
    EXPECT_TRUE(throughLink.err.contains("it is a symbolic link")) << throughLink.err.toStdString();
    EXPECT_EQ(ReadFile(target), "keep me");

    // A pipe (or a device node) under the name stays what it is.
    const QString pipe = files.filePath("pipe");
    // Opening a pipe for writing normally waits until someone reads from it, and nobody reads from
    // this one. A command that opened it without checking its type first could hang here and not
    // report anything.
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const Outcome ontoPipe = Run({"-q", "id", "--save", pipe});
    EXPECT_EQ(ontoPipe.status, 1);
    EXPECT_EQ(ontoPipe.err, "korvex-firmware: Cannot write the file \"" + pipe.toLocal8Bit() +
                                "\": it is not a regular file but a pipe. Choose another name; "
                                "nothing was written.\n");
    // The pipe must still be there and still not be a regular file: a replacement by a new file of
    // the same name would leave the first part untrue.
    EXPECT_TRUE(QFileInfo(pipe).isFile() == false && QFileInfo(pipe).exists());
}

// A result that cannot be written is a failure: a script must not take an empty identity or list
// for a success.
TEST_F(CliProgram, AResultThatCannotBeWrittenFailsTheRun) {
    PlugIn();
    // Five kinds of output: an identity, JSON, two texts that need no printer, and the reply to a
    // setting. Each runs with both redirections, which makes ten runs.
    const QStringList commands[] = {
        {"-q", "id"}, {"list", "--json"}, {"--help"}, {"set-sleep", "15"}, {"--version"}};
    // Two different ways to fail. Writing to /dev/full reports a full disk, and ">&-" starts the
    // program with stdout closed, so the file descriptor is not valid. The reasons are taken from
    // strerror, so the expected text is the system's own.
    const struct {
        const char* redirection;
        QByteArray reason;
    } outputs[] = {{">/dev/full", strerror(ENOSPC)}, {">&-", strerror(EBADF)}};
    for (const QStringList& command : commands) {
        for (const auto& output : outputs) {
            SCOPED_TRACE(command.join(' ').toStdString() + output.redirection);
            // QProcess has no way to close stdout, so a shell does the redirection. After "-c" and
            // the script, the shell takes the next argument, the program's path, as $0 and the
            // rest as "$@". Because of exec the program replaces the shell, and the status seen
            // here is the program's own.
            process.setProgram("sh");
            const Outcome run =
                Run(QStringList{"-c", QStringLiteral("exec \"$0\" \"$@\" ") + output.redirection,
                                KORVEX_CLI_PATH} +
                    command);
            EXPECT_EQ(run.status, 1);
            // Only the end of stderr is compared, since a command such as set-sleep, run here
            // without -q, may have logged lines before it found that its result could not be
            // written.
            EXPECT_TRUE(run.err.endsWith("korvex-firmware: cannot write to standard output (" +
                                         output.reason + "): the results are lost\n"))
                << run.err.toStdString();
        }
    }
}

// What a printer or a USB device chooses to send reaches a person with its control characters
// escaped, so it can neither forge a log line nor drive the terminal; the identity text and the
// JSON keep it exactly.
TEST_F(CliProgram, PrinterBytesReachAPersonEscapedAndTheResultsExactly) {
    // The escape sequence would clear a terminal, and the line break would start what looks like a
    // genuine log line of this program. Any printer can send such a name, as it is an ordinary
    // text value.
    const QByteArray name = "P2200\x1b[2J\r\n[01/01/2026 10:00:00] : Sending data is completed.";
    printer.SetOidValue(kOidPrintName, name);
    FakeUsbPrinter identity;
    // The two bytes \xc3\xbf are one letter in UTF-8 and must be shown as they are. The sequence
    // after it would set the terminal's title, and it ends with the bell character.
    identity.product = QByteArray("Laser \xc3\xbf \x1b]0;owned\x07");
    PlugIn(identity);

    const Outcome id = Run({"id", "--json"});
    ASSERT_EQ(id.status, 0) << id.err.toStdString();
    // Each control character becomes four visible ones: the escape byte turns into "\x1b" and the
    // line break into "\x0d\x0a". The whole name therefore stays within a single log message.
    EXPECT_TRUE(
        id.log.contains("Model :P2200\\x1b[2J\\x0d\\x0a[01/01/2026 10:00:00] : Sending "
                        "data is completed."))
        << id.err.toStdString();
    // If the line break had gone through, the second half of the name would stand in the log as a
    // message of its own, and this search would find it.
    EXPECT_FALSE(id.log.contains("Sending data is completed."));
    EXPECT_FALSE(id.err.contains('\x1b') || id.err.contains('\r'));
    const QJsonObject fields = Json(id.out).object();
    // The printer's bytes are read as Latin-1, where each byte is one character, so none is lost.
    // The USB product text further down is read as UTF-8.
    EXPECT_EQ(fields["printName"].toString(), QString::fromLatin1(name));
    EXPECT_TRUE(QByteArray::fromBase64(fields["identity"].toString().toLatin1()).contains(name));

    const Outcome table = Run({"list"});
    EXPECT_TRUE(table.out.contains("Laser \xc3\xbf \\x1b]0;owned\\x07\n"))
        << table.out.toStdString();
    EXPECT_FALSE(table.out.contains('\x1b'));
    const Outcome json = Run({"list", "--json"});
    // The JSON text escapes control characters by its own rules, and parsing undoes that, so the
    // comparison is with the device's original text.
    EXPECT_EQ(Json(json.out).array().first().toObject()["product"].toString(),
              QString::fromUtf8(*identity.product));
}

TEST_F(CliProgram, ADevicePathOutsideAsciiReadsAsTheSystemNamesIt) {
    // The demo printer's node lies under the runtime folder, here a folder named in two scripts.
    const QString folder =
        files.filePath(QStringLiteral("Ordner \u00fc \u041f\u0430\u043f\u043a\u0430"));
    ASSERT_TRUE(QDir().mkpath(folder));
    SetEnvironment("XDG_RUNTIME_DIR", folder);
    // The locale decides how the program turns file names and its output into bytes. Under a plain
    // ASCII locale the letters of this folder could not be written. LC_ALL outranks LANG and the
    // other locale variables, so a setting of the machine cannot get in the way.
    SetEnvironment("LANG", "C.UTF-8");
    SetEnvironment("LC_ALL", "C.UTF-8");

    const Outcome id = Run({"--virtual-printer", "id"});
    ASSERT_EQ(id.status, 0) << id.err.toStdString();
    const QByteArray node = QFile::encodeName(folder) + '/';
    // Only the folder and its slash are compared, because the name of the node below it is not
    // fixed by this test.
    EXPECT_TRUE(std::any_of(id.log.cbegin(), id.log.cend(), [&node](const QByteArray& line) {
        return line.startsWith(node);
    })) << id.err.toStdString();
}

TEST_F(CliProgram, SettingsSendTheWindowsRequestsAndShowItsReplies) {
    PlugIn();
    // Builds the twelve parameter bytes of a request: the value sits in the second byte and the
    // rest are zero. For 15 that is 00 0f followed by ten zero bytes. The values used here fit
    // into that one byte.
    const auto parameters = [](int value) {
        QByteArray bytes(12, '\0');
        bytes[1] = char(value);
        return bytes;
    };
    // The language travels as text in the data part, while the page and the sleep time travel in
    // the parameters and leave the data empty. Only set-sleep prints something, the printer's
    // reply; the other two are silent on stdout when they succeed.
    const struct {
        QStringList arguments;
        QByteArray out;
        AclCommand command;
        QByteArray parameters;
        QByteArray data;
    } cases[] = {
        {{"set-language", "2"}, "", AclCommand::SetOid, {}, "OID_PLATFORM_LANGUAGE_CODE=2"},
        {{"print-page", "3"}, "", AclCommand::PrintInternalPage, parameters(3), ""},
        {{"set-sleep", "15"},
         "Set Sleep Time: 0000\n",
         AclCommand::SetSleepTime,
         parameters(15),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // The printer is shared by all rows, so its records are cleared to make the count below
        // that of a single run.
        printer.ClearRecords();
        const Outcome run = Run(c.arguments);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, c.out);
        const QList<AclRequestRecord> requests = printer.Requests();
        // Exactly one request: a setting is sent without reading the identity first. The checks
        // below also need the first element to exist.
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].code, AclCode(c.command));
        // Empty parameters in a row mean that they are not compared. This is the case for
        // set-language only, whose value is checked in the data.
        if (!c.parameters.isEmpty()) {
            EXPECT_EQ(requests[0].parameters, c.parameters);
        }
        EXPECT_EQ(requests[0].data, c.data);
    }
}

TEST_F(CliProgram, PrinterChoosesAmongSeveralBySerialOrByPath) {
    AclPrinter second;
    // Its identity's serial number is not its USB serial number, as with many printers.
    second.SetOidValue(kOidSerialNumber, "VKX2500456");
    PlugIn();
    FakeUsbPrinter secondIdentity;
    secondIdentity.number = 1;
    secondIdentity.serial = "VP000002";
    PlugIn(secondIdentity, &second);

    // Without --printer the first one found is used, and a note on stderr says so, so that a
    // technician with two printers notices which one was changed.
    const Outcome first = Run({"set-sleep", "5"});
    EXPECT_EQ(first.status, 0);
    EXPECT_TRUE(first.err.contains("korvex-firmware: 2 printers found; using the first, " +
                                   tree.NodePath(0).toLocal8Bit() + " (serial VP000001)."))
        << first.err.toStdString();
    EXPECT_EQ(printer.Requests().size(), 1);
    EXPECT_EQ(second.Requests().size(), 0);
    // list shows them all: there is no choice to explain.
    EXPECT_FALSE(Run({"list"}).err.contains("printers found"));

    // The same printer is named in four ways: by USB serial number, by node path, by device path
    // and by the serial number in its identity. The first three can be settled from what USB tells
    // about the device, so the first printer gets no request at all.
    const struct {
        QStringList arguments;
        // Looking by the identity's serial number asks the printers before it for theirs.
        qsizetype firstAsked;
    } chosen[] = {
        {{"--printer", "VP000002", "set-sleep", "5"}, 0},
        {{"set-sleep", "5", "--printer=" + tree.NodePath(1)}, 0},
        {{"--printer", QString::fromLocal8Bit(tree.DevicePath(secondIdentity)), "set-sleep", "5"},
         0},
        {{"--printer", "VKX2500456", "set-sleep", "5"}, 1},
    };
    for (const auto& c : chosen) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        printer.ClearRecords();
        second.ClearRecords();
        const Outcome run = Run(c.arguments);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        // The note about several printers explains a choice the program made by itself. Here the
        // user made the choice, so it must not appear.
        EXPECT_FALSE(run.err.contains("printers found"));
        // In the last row the first printer answers one query and is ruled out. The second then
        // answers the same query and gets the setting, which makes the two requests expected
        // below.
        EXPECT_EQ(printer.Requests().size(), c.firstAsked);
        // The serial number query, when it was looked for by it, then the command's request.
        EXPECT_EQ(second.Requests().size(), 1 + c.firstAsked);
        EXPECT_TRUE(run.log.contains(tree.DevicePath(secondIdentity)));
    }

    const Outcome missing = Run({"--printer", "VP999999", "id"});
    EXPECT_EQ(missing.status, 3);
    // The list must hold this one message and nothing else. The printers are named with their USB
    // serial numbers, so the second appears as VP000002 although its identity says VKX2500456.
    EXPECT_EQ(missing.log,
              QList<QByteArray>{"The chosen printer \"VP999999\" is not found. Found: " +
                                tree.NodePath(0).toLocal8Bit() + " (serial VP000001), " +
                                tree.NodePath(1).toLocal8Bit() + " (serial VP000002)."});
}

// Chosen by the serial number in its identity, the printer meant may be one that cannot be asked
// for it. When none of those asked has it, each one not asked is named with its reason, and the
// first one's reason gives the exit status; one that answered with another serial number is
// ruled out, and the one that has it is taken whatever the others do. The window says the same.
TEST_F(CliProgram, AChosenPrinterThatCouldNotBeAskedIsNamedWithTheReason) {
    // Busy means that the printer cannot be opened. Silent means that it opens and then gives no
    // answer. Both leave its serial number unknown, but they lead to different exit statuses, 5
    // and 7.
    enum class State { Answers, Busy, Silent };
    // The printers made below have the identity serial numbers IDSER00001 and IDSER00002, so
    // IDSER00003 belongs to neither. The third and fourth rows differ only in which printer is
    // busy and which is silent, and this turns status 5 into 7. In the last row the first printer
    // is busy as well, but the second has the number, so the run succeeds.
    const struct {
        const char* what;
        State first;
        State second;
        QString chosen;
        int status;
        QString line;         // the whole line, silence as "within N ms"; empty when it connects
        bool window = false;  // the window too (no silence: it keeps its five-second wait)
    } cases[] = {
        // {lp0} and {lp1} stand for the two printers' nodes, {holder} for the program holding one.
        {"busy, the other has another serial", State::Busy, State::Answers, "IDSER00001", 5,
         "The chosen printer \"IDSER00001\" may be {lp0} (serial VP000001), which could not be "
         "asked for its serial number: Cannot open the printer {lp0}: Device or resource busy. "
         "Another program is using the printer ({holder}): close it and try again.",
         true},
        {"silent, the other has another serial", State::Answers, State::Silent, "IDSER00002", 7,
         "The chosen printer \"IDSER00002\" may be {lp1} (serial VP000002), which could not be "
         "asked for its serial number: The printer did not answer within N ms."},
        {"busy, then silent", State::Busy, State::Silent, "IDSER00003", 5,
         "The chosen printer \"IDSER00003\" may be one of the printers that could not be asked "
         "for their serial number: {lp0} (serial VP000001): Cannot open the printer {lp0}: Device "
         "or resource busy. Another program is using the printer ({holder}): close it and try "
         "again; {lp1} (serial VP000002): The printer did not answer within N ms."},
        {"silent, then busy", State::Silent, State::Busy, "IDSER00003", 7,
         "The chosen printer \"IDSER00003\" may be one of the printers that could not be asked "
         "for their serial number: {lp0} (serial VP000001): The printer did not answer within N "
         "ms; {lp1} (serial VP000002): Cannot open the printer {lp1}: Device or resource busy. "
         "Another program is using the printer ({holder}): close it and try again."},
        {"busy, the other has it", State::Busy, State::Answers, "IDSER00002", 0, ""},
    };
    // A busy printer is held by this test, which the line names as the program to close.
    const QString holder = QStringLiteral("%1, process %2")
                               .arg(QString::fromLocal8Bit(ReadFile("/proc/self/comm").trimmed()))
                               .arg(getpid());
    // The message gives the wait in milliseconds, which is not the point of this test. The number
    // is replaced by N, so "within 250 ms" and "within 900 ms" both compare equal to the expected
    // line.
    const auto withoutWait = [](QString text) {
        return text.replace(QRegularExpression(QStringLiteral("within \\d+ ms")),
                            QStringLiteral("within N ms"));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a tree of its own, so a busy or silent printer does not carry over to the
        // next. Local objects are destroyed in reverse order, so the plugged-in printers go first,
        // before the behaviours and the tree they were made with; keep the declarations in this
        // order.
        FakeUsbTree own;
        AclPrinter behaviours[2];
        std::unique_ptr<VirtualUsbPrinter> plugged[2];
        const State states[2] = {c.first, c.second};
        for (int i = 0; i < 2; ++i) {
            // The identity serial number and the USB serial number are different on purpose: the
            // first is the one chosen by, and the second is the one the messages show in brackets.
            behaviours[i].SetOidValue(kOidSerialNumber, "IDSER0000" + QByteArray::number(i + 1));
            const FakeUsbPrinter identity{.number = i,
                                          .serial = "VP00000" + QByteArray::number(i + 1)};
            plugged[i] = std::make_unique<VirtualUsbPrinter>(own, identity, behaviours[i]);
            ASSERT_TRUE(plugged[i]->Error().isEmpty());
            plugged[i]->SetBusy(states[i] == State::Busy);
            plugged[i]->SetStalled(states[i] == State::Silent);
        }
        SetEnvironment(kSysfsRootVariable, own.SysfsRoot());
        SetEnvironment(kDevRootVariable, own.DevRoot());
        // The nodes' paths are known only once this row's tree exists, so the placeholders are
        // filled in here, on a copy of the text.
        QString line = c.line;
        line.replace("{lp0}", own.NodePath(0))
            .replace("{lp1}", own.NodePath(1))
            .replace("{holder}", holder);

        const Outcome run = Run({"-q", "--printer", c.chosen, "set-language", "2"});
        EXPECT_EQ(run.status, c.status);
        // The whole of stderr is compared. With -q a successful run must print nothing at all,
        // which is what an empty line in the table stands for.
        EXPECT_EQ(withoutWait(QString::fromLocal8Bit(run.err)),
                  line.isEmpty() ? QString() : "korvex-firmware: " + line + "\n");
        if (c.status == 0) {
            EXPECT_EQ(behaviours[1].Requests().size(), 2);  // its serial number, then the setting
        }
        if (c.window) {
            QProcess window;
            // The window reads the same environment and so sees the same two printers. Its log
            // message is compared without the "korvex-firmware: " in front, which belongs to the
            // command only.
            StartWindow(window, {"--printer", c.chosen, "--click", "Button9", "--quit-when-done"});
            ASSERT_TRUE(window.waitForFinished(kLimitMs));
            EXPECT_EQ(window.exitCode(), 1);
            const QList<QByteArray> shown = LogMessages(window.readAllStandardOutput());
            EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const QByteArray& message) {
                return withoutWait(QString::fromLocal8Bit(message)) == line;
            })) << QByteArrayList(shown).join('\n').toStdString();
        }
    }
}

// A printer of another make that sorts first never hides ours, and the note says which was taken.
TEST_F(CliProgram, AnotherMakeFirstDoesNotHideOurs) {
    // The other make takes number 0 and so comes first in the list.
    PlugIn(FakeUsbPrinter{.vendorId = "04b8"});
    AclPrinter ours;
    const FakeUsbPrinter oursIdentity{.number = 1, .serial = "VP000002"};
    PlugIn(oursIdentity, &ours);

    const Outcome run = Run({"set-sleep", "5"});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // The count in the note includes the other make, so it says 2 although only one of them can be
    // used. The words "of ours" mark the difference from the note shown when all are of the same
    // make.
    EXPECT_TRUE(run.err.contains("korvex-firmware: 2 printers found; using the first of ours, " +
                                 tree.NodePath(1).toLocal8Bit() + " (serial VP000002)."))
        << run.err.toStdString();
    EXPECT_EQ(ours.Requests().size(), 1);
    EXPECT_TRUE(printer.Requests().isEmpty());
}

// A plugged-in printer for a failure case, on a tree of the case's own.
struct FailureSetup {
    // The members are destroyed from the last to the first, so the device goes before the printer
    // behaviour and the tree that its constructor was given.
    FakeUsbTree tree;
    AclPrinter printer;
    std::unique_ptr<VirtualUsbPrinter> device;

    // Makes the device and keeps it. The reference returned is for setting a state, such as busy,
    // right after plugging in; it is valid until the setup is destroyed or PlugIn is called again,
    // which replaces the device.
    VirtualUsbPrinter& PlugIn(const FakeUsbPrinter& identity = FakeUsbPrinter{}) {
        device = std::make_unique<VirtualUsbPrinter>(tree, identity, printer);
        return *device;
    }
};

TEST_F(CliProgram, EachKindOfFailureHasItsExitStatusAndSaysWhy) {
    FakeUsbPrinter otherMake;
    otherMake.vendorId = "04b8";
    FakeUsbPrinter bootLoader;
    bootLoader.productId = "0ec2";
    const QString empty = WriteFile("empty.bin", "");
    const QString raw = WriteFile("raw.bin", fwr_samples::FirmwareLikeImage(5000));
    // The compressed data stops after its first 3000 bytes, while the image it was made from has
    // 200000. Unpacking can therefore begin but cannot come to its end.
    const QString damaged =
        WriteFile("damaged.fwr",
                  fwr_samples::FwrFromStream(
                      fwr_samples::ZlibStream(fwr_samples::FirmwareLikeImage(200000)).left(3000)));
    // A complete file, cut off where its trailer starts. The last "$PSN" is the one looked for, as
    // the same four bytes could also occur by chance in the compressed data before it.
    QByteArray noTrailer = fwr_samples::FwrFile(fwr_samples::FirmwareLikeImage(5000));
    noTrailer.truncate(noTrailer.lastIndexOf("$PSN"));
    const QString untrailed = WriteFile("untrailed.fwr", noTrailer);

    using Setup = std::function<void(FailureSetup&)>;
    // The setup for rows whose cause is the file and not the printer: the printer is there and
    // works, so it cannot be the reason for the failure.
    const Setup plugged = [](FailureSetup& s) { s.PlugIn(); };
    // A setup is a function and not a ready object because every row runs twice and needs an
    // untouched printer each time. Where a setup changes the printer's behaviour, it does so
    // before plugging it in.
    const struct {
        const char* what;
        Setup setup;
        QStringList arguments;
        int status;
        QByteArray logged;  // a log message, or a part of stderr when it starts "korvex-firmware: "
        QByteArray out = "";
    } cases[] = {
        {"no printer", [](FailureSetup&) {}, {"id"}, 3, "USB Printer is not found!"},
        {"another make",
         [&](FailureSetup& s) { s.PlugIn(otherMake); },
         {"set-sleep", "5"},
         3,
         "It is not Vidave!"},
        {"boot-loader for id",
         [&](FailureSetup& s) { s.PlugIn(bootLoader); },
         {"id"},
         7,
         "korvex-firmware: the printer is in boot-loader mode"},
        {"boot-loader for a setting",
         [&](FailureSetup& s) { s.PlugIn(bootLoader); },
         {"set-language", "2"},
         7,
         "korvex-firmware: the printer is in boot-loader mode"},
        {"busy",
         [](FailureSetup& s) { s.PlugIn().SetBusy(true); },
         {"id"},
         5,
         "Another program is using the printer"},
        {"silent printer",
         [](FailureSetup& s) { s.PlugIn().SetStalled(true); },
         {"id"},
         7,
         "korvex-firmware: the printer did not answer: the identity was not read"},
        {"silent printer, setting",
         [](FailureSetup& s) { s.PlugIn().SetStalled(true); },
         {"set-sleep", "5"},
         7,
         "korvex-firmware: the printer did not answer",
         "Set Sleep Time: \n"},
        {"unplugged during id",
         [](FailureSetup& s) {
             s.printer.SetUnplugAt(3);
             s.PlugIn();
         },
         {"id"},
         7,
         kPrinterDisconnectedLine},
        {"empty file",
         plugged,
         {"upgrade", empty},
         6,
         "The firmware file \"" + empty.toLocal8Bit() + "\" is empty: nothing was sent."},
        {"missing file",
         plugged,
         {"upgrade", files.filePath("none.bin")},
         6,
         "korvex-firmware: Cannot open the firmware file"},
        {"damaged .fwr",
         plugged,
         {"upgrade", damaged},
         6,
         "korvex-firmware: cannot extract the firmware file \"" + damaged.toLocal8Bit() + "\": "},
        {".fwr without its trailer", plugged, {"upgrade", untrailed}, 6, "Extract error!"},
        {"silent at the firmware version",
         [](FailureSetup& s) {
             s.printer.SetSilentAt(6);
             s.PlugIn();
         },
         {"id"},
         7,
         "korvex-firmware: the printer did not answer: the identity was not read (The printer "
         "did not answer within "},
        {"silent at the version read before an upgrade with --wait",
         [](FailureSetup& s) {
             s.printer.SetSilentAt(1);
             s.PlugIn();
         },
         {"upgrade", raw, "--wait=5"},
         7,
         "korvex-firmware: the printer did not answer: its firmware version was not read before "
         "the upgrade (The printer did not answer within "},
        {"a model number that is not a number",
         [](FailureSetup& s) {
             // The value starts with a terminal colour sequence. The message names the problem
             // without passing the value on, and the check for the escape character in the loop
             // below covers it.
             s.printer.SetOidValue(kOidProductModel, "\x1b[31m12AB");
             s.PlugIn();
         },
         {"id"},
         7,
         "korvex-firmware: the printer's answer could not be read: the model number it gave is "
         "not a number."},
        {"a file size with its top bit set",
         [](FailureSetup& s) {
             // 0x80000000 is 2147483648, one more than a signed 32-bit number can hold. Read as
             // signed, it would be negative and could slip past a check for sizes that are too
             // large; the message must show the positive number.
             s.printer.SetFile(kVersionFilePath, "V2\nB2\n", 0x80000000u);
             s.PlugIn();
         },
         {"id"},
         7,
         "korvex-firmware: The printer announced the file /etc/version as 2147483648 bytes long"},
        {"a 300 KB value",
         [](FailureSetup& s) {
             // 300 * 1024 is 307200 bytes, well above the limit of 65536 named in the message. The
             // command must give up and not collect whatever amount a printer sends.
             s.printer.SetOidValue(kOidSerialNumber, QByteArray(300 * 1024, 'M'));
             s.PlugIn();
         },
         {"id"},
         7,
         "korvex-firmware: The printer sent an answer longer than 65536 bytes"},
    };
    for (const auto& c : cases) {
        // The quiet run must give the same status and the same stdout as the normal one. Only the
        // amount said on stderr may differ.
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(c.what + std::string(quiet ? ", quiet" : ""));
            FailureSetup setup;
            c.setup(setup);
            SetEnvironment(kSysfsRootVariable, setup.tree.SysfsRoot());
            SetEnvironment(kDevRootVariable, setup.tree.DevRoot());

            const Outcome run = Run((quiet ? QStringList{"-q"} : QStringList{}) + c.arguments);
            SCOPED_TRACE(run.err.toStdString());
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.out, c.out);
            // No row may get as far as sending firmware, including the upgrades, which fail on
            // their file or on the version read beforehand.
            EXPECT_EQ(setup.printer.FirmwareByteCount(), 0);
            EXPECT_FALSE(run.err.contains('\x1b'));
            if (quiet) {
                // Only the reason is said, once, without log lines.
                EXPECT_TRUE(run.log.isEmpty());
                EXPECT_TRUE(run.err.startsWith("korvex-firmware: "));
                // One line break means one line: the reason is not repeated in another wording
                // after the first message.
                EXPECT_EQ(run.err.count('\n'), 1);
            } else if (c.logged.startsWith("korvex-firmware: ")) {
                EXPECT_TRUE(run.err.contains(c.logged));
            } else {
                // A text without the program's name in front is looked for within the log
                // messages, and a part of a message is enough, as in the row for the busy printer.
                EXPECT_TRUE(std::any_of(run.log.begin(), run.log.end(),
                                        [&](const QByteArray& m) { return m.contains(c.logged); }));
            }
        }
    }
    // Nothing was sent: no upgrade to record.
    EXPECT_FALSE(QFile::exists(HistoryPath()));
}

// A stop does not sit out a wait on a silent printer (here half a minute): the command ends at
// once, with no identity, and the exit status says which signal ended it.
TEST_F(CliProgram, AStopEndsAWaitOnThePrinterAtOnce) {
    SetEnvironment(kReadWaitVariable, "30000");
    // The signal has to arrive while the program waits, so each row names the last output before
    // that wait. The two rows stop it at different points: at the first answer, and in the middle
    // of a file.
    const struct {
        const char* what;
        int signal;
        bool stalled;
        QByteArray waitingAfter;  // the last line before the wait the signal cuts short
    } cases[] = {
        // The first answer never comes.
        {"a silent printer", SIGINT, true, "\n"},
        // The version file stops short of its size: a part of it must not pass for all of it.
        {"a file that stops short", SIGHUP, false, "] : Engine Version: E1.05\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FailureSetup setup;
        // The content is 14 bytes long, but its size is announced as 100, so the program goes on
        // waiting for the other 86. The stalled printer gives no answer at all, so in that row
        // this file plays no part.
        setup.printer.SetFile(kVersionFilePath, "V2.0.17\nB2417\n", 100);
        VirtualUsbPrinter& device = setup.PlugIn();
        device.SetStalled(c.stalled);
        SetEnvironment(kSysfsRootVariable, setup.tree.SysfsRoot());
        SetEnvironment(kDevRootVariable, setup.tree.DevRoot());
        Start({"id"});
        // Sending the signal before this output appears could hit the program while it is still
        // starting, and the test would then say nothing about the wait. For the silent printer the
        // line awaited is the device path, which differs with each tree and so is put together
        // here.
        ASSERT_TRUE(
            WaitForErrors(c.stalled ? device.DevicePath() + c.waitingAfter : c.waitingAfter));
        QThread::msleep(300);  // well inside the wait
        QElapsedTimer took;
        took.start();
        Signal(c.signal);
        const Outcome run = Finish();
        SCOPED_TRACE("ended " + std::to_string(took.elapsed()) + " ms after the signal");
        // Ten seconds leave room for a slow machine and are still far below the thirty seconds
        // that the full wait would take.
        EXPECT_LT(took.elapsed(), 10000);
        // The usual shell convention: SIGINT is signal 2 and gives 130, SIGHUP is 1 and gives 129.
        // Both are listed in the program's help.
        EXPECT_EQ(run.status, 128 + c.signal);
        // In the second row most values had been read already. Nothing of them may be printed,
        // because a script could take an incomplete identity for a whole one.
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.contains(
            "korvex-firmware: The command was stopped while it waited for the printer.\n"))
            << run.err.toStdString();
    }
}

TEST_F(CliProgram, APrinterWithoutAccessNamesTheCure) {
    tree.AddPrinter(FakeUsbPrinter{});
    // All permission bits are removed, so no ordinary user can open the node, not even its owner.
    ASSERT_TRUE(QFile::setPermissions(tree.NodePath(0), QFile::Permissions()));
    // Permission bits do not hold back root, and tests are often run as root in a container. Run
    // as such a user, the program could open the node and would not get the error this test is
    // about.
    RunAsNobody();
    const Outcome run = Run({"set-sleep", "5"});
    EXPECT_EQ(run.status, 4) << run.err.toStdString();
    // The failure is expected as the second of two messages, so the count is settled before the
    // second one is read by its index.
    ASSERT_EQ(run.log.size(), 2);
    EXPECT_TRUE(
        run.log[1].startsWith("Cannot open the printer " + QFile::encodeName(tree.NodePath(0))));
    // Being refused access is something the user can cure, so the message must name the group
    // whose members may use the printer.
    EXPECT_TRUE(run.log[1].contains("group \"lp\"")) << run.log[1].toStdString();
}

}  // namespace
