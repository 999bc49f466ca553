#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QSet>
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

}  // namespace
