#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <thread>

#include "core/Environment.h"
#include "identity/IdentityCollection.h"
#include "support/LogLines.h"
#include "usb/Discovery.h"
#include "usb/PrinterSession.h"
#include "virtual_printer/DemoPrinter.h"

using namespace std::chrono_literals;

namespace {

// Sets an environment variable for the test's length and restores what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedVariable() { had_ ? qputenv(name_, old_) : qunsetenv(name_); }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Whether `condition` holds within `limit`, looked at every few milliseconds.
bool Within(std::chrono::milliseconds limit, const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The identity the printer on `node` gives the program's own collection.
IdentityFields IdentityOn(const QByteArray& node) {
    LogCapture log;
    PrinterSession session(log.Printers(), node);
    if (!session.Open()) {
        ADD_FAILURE() << node.constData() << ": " << session.Failure().text.toStdString();
        return {};
    }
    const std::optional<IdentityReadout> readout = CollectIdentity(session.Link(), {});
    if (!readout) {
        ADD_FAILURE() << node.constData() << ": no identity";
        return {};
    }
    return readout->fields;
}

// The demo as several printers, for the commands on many printers at once: each is a printer of
// its own to discovery and to the identity, the first is the one-printer demo's, and an upgrade
// restarts only the printer it went to.
TEST(DemoPrinter, SeveralPrintersAreEachTheirOwnAndRestartAlone) {
    const ScopedVariable printers(kDemoPrintersVariable, "3");
    const ScopedVariable reboot(kDemoRebootVariable, "");
    DemoPrinter demo(true);
    ASSERT_TRUE(demo.Error().isEmpty()) << demo.Error().toStdString();

    const QString devRoot = demo.TreeFolder() + "/dev";
    const QList<UsbPrinterInfo> found = FindUsbPrinterInfos(demo.TreeFolder() + "/sys", devRoot);
    ASSERT_EQ(found.size(), 3);
    QList<QByteArray> nodes;
    QSet<QByteArray> serials, macs;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        nodes.append(QFile::encodeName(devRoot + QStringLiteral("/usb/lp%1").arg(k)));
        EXPECT_EQ(found[k].node, nodes[k]);
        const IdentityFields identity = IdentityOn(found[k].node);
        EXPECT_EQ(identity.serialNumber, found[k].serial);
        EXPECT_EQ(identity.firmwareVersion, "V2.0.17");
        serials.insert(identity.serialNumber);
        macs.insert(identity.macAddress);
    }
    EXPECT_EQ(found[0].serial, "VKX2500123");
    EXPECT_EQ(serials.size(), 3);
    EXPECT_EQ(macs.size(), 3);

    // An image for the second printer: raw bytes outside any request.
    const int fd = open(nodes[1].constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const QByteArray image(64 * 1024, 'x');
    ASSERT_EQ(write(fd, image.constData(), size_t(image.size())), ssize_t(image.size()));
    close(fd);

    ASSERT_TRUE(Within(10s, [&] { return !QFile::exists(nodes[1]); }));
    EXPECT_TRUE(QFile::exists(nodes[0]));
    EXPECT_TRUE(QFile::exists(nodes[2]));
    ASSERT_TRUE(Within(10s, [&] { return QFile::exists(nodes[1]); }));
    EXPECT_EQ(IdentityOn(nodes[1]).firmwareVersion, "V2.0.18");
    EXPECT_EQ(IdentityOn(nodes[0]).firmwareVersion, "V2.0.17");
    EXPECT_EQ(IdentityOn(nodes[2]).firmwareVersion, "V2.0.17");
}

// Sends the printer on `node` an image and waits until it is back from its restart.
void UpgradeAndWaitForReturn(const QByteArray& node) {
    const int fd = open(node.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const QByteArray image(64 * 1024, 'x');
    ASSERT_EQ(write(fd, image.constData(), size_t(image.size())), ssize_t(image.size()));
    close(fd);
    ASSERT_TRUE(Within(10s, [&] { return !QFile::exists(node); }));
    ASSERT_TRUE(Within(10s, [&] { return QFile::exists(node); }));
}

QByteArray NodeOf(const DemoPrinter& demo, int index) {
    return QFile::encodeName(demo.TreeFolder() + QStringLiteral("/dev/usb/lp%1").arg(index));
}

QJsonObject JsonIn(const QString& fileName) {
    QFile file(fileName);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fileName.toStdString();
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool Write(const QString& fileName, const QByteArray& bytes) {
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The state file carries the versions from one run to the next: each printer starts with its own
// entry, two printers back from their restarts at the same moment both land in the file, and
// the entry of a printer not in this run stays.
TEST(DemoPrinter, StateFileKeepsFirmwareVersionsAcrossRuns) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString state = folder.filePath("state.json");
    ASSERT_TRUE(Write(state, R"({"VKX2500124": "V3.1.009", "VKX2500999": "V1.0.0"})"));
    const ScopedVariable printers(kDemoPrintersVariable, "2");
    const ScopedVariable reboot(kDemoRebootVariable, "");
    const ScopedVariable kept(kDemoStateVariable, QFile::encodeName(state));
    {
        DemoPrinter demo(true);
        ASSERT_TRUE(demo.Error().isEmpty()) << demo.Error().toStdString();
        EXPECT_EQ(IdentityOn(NodeOf(demo, 0)).firmwareVersion, "V2.0.17");
        EXPECT_EQ(IdentityOn(NodeOf(demo, 1)).firmwareVersion, "V3.1.009");
        std::thread other([&] { UpgradeAndWaitForReturn(NodeOf(demo, 0)); });
        UpgradeAndWaitForReturn(NodeOf(demo, 1));
        other.join();
        EXPECT_EQ(JsonIn(state), QJsonObject({{"VKX2500123", "V2.0.18"},
                                              {"VKX2500124", "V3.1.010"},
                                              {"VKX2500999", "V1.0.0"}}));
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  QStringList{"state.json"});
    }
    DemoPrinter again(true);
    ASSERT_TRUE(again.Error().isEmpty()) << again.Error().toStdString();
    EXPECT_EQ(IdentityOn(NodeOf(again, 0)).firmwareVersion, "V2.0.18");
    EXPECT_EQ(IdentityOn(NodeOf(again, 1)).firmwareVersion, "V3.1.010");
}

// A state file that cannot be read: the printer starts with its own version, one line says why,
// and an upgrade leaves the file (or, for a link, what it points to) as it was.
TEST(DemoPrinter, UnreadableStateFileGivesOwnVersionsAndIsLeftAlone) {
    struct Case {
        const char* name;
        QByteArray content;  // of the file, or of the link's target
        bool link;
        bool folder;
        bool upgrade;
    };
    const QByteArray valid = R"({"VKX2500123": "V9.9.9"})";
    const Case cases[] = {
        {"a symbolic link", valid, true, false, true},
        {"no JSON", "V2.0.18\n", false, false, true},
        {"a JSON array", R"(["V2.0.18"])", false, false, false},
        {"a version that is no text", R"({"VKX2500123": 18})", false, false, false},
        {"a folder", {}, false, true, false},
    };
    const ScopedVariable reboot(kDemoRebootVariable, "");
    const ScopedVariable printers(kDemoPrintersVariable, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString state = folder.filePath("state.json");
        const QString target = c.link ? folder.filePath("target.json") : state;
        if (c.folder) {
            ASSERT_TRUE(QDir().mkdir(state));
        } else {
            ASSERT_TRUE(Write(target, c.content));
        }
        if (c.link) {
            ASSERT_TRUE(QFile::link(target, state));
        }
        const ScopedVariable kept(kDemoStateVariable, QFile::encodeName(state));

        testing::internal::CaptureStderr();
        {
            DemoPrinter demo(true);
            ASSERT_TRUE(demo.Error().isEmpty()) << demo.Error().toStdString();
            EXPECT_EQ(IdentityOn(NodeOf(demo, 0)).firmwareVersion, "V2.0.17");
            if (c.upgrade) {
                UpgradeAndWaitForReturn(NodeOf(demo, 0));
                EXPECT_EQ(IdentityOn(NodeOf(demo, 0)).firmwareVersion, "V2.0.18");
            }
        }
        const QStringList said = QString::fromStdString(testing::internal::GetCapturedStderr())
                                     .split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
        EXPECT_TRUE(said[0].startsWith(
            QStringLiteral("KORVEX_DEMO_STATE: cannot read \"%1\": ").arg(state)))
            << said[0].toStdString();
        if (c.link) {
            EXPECT_TRUE(QFileInfo(state).isSymLink());
        }
        if (!c.folder) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), c.content);
        }
    }
}

}  // namespace
