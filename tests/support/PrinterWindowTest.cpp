/*
 * Drives the main window against a virtual printer in a fake USB tree. SetUp redirects the state
 * folder and discovery before the window is built. PlugIn must run before Unplug or
 * WaitUntilQuiet, because both use the device it creates. TearDown takes it all down again.
 */
#include "support/PrinterWindowTest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include "app/Flash.h"
#include "app/WindowState.h"
#include "support/LogLines.h"

void PrinterWindowTest::SetUp() {
    ASSERT_TRUE(stateHome.isValid() && tree.IsValid());
    if (qEnvironmentVariableIsSet("XDG_STATE_HOME"))
        stateHomeBefore_ = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome.path()));
    roots_ = std::make_unique<DiscoveryRoots>(tree);
    window =
        std::make_unique<TForm1>(QStringList{QStringLiteral("KorvexFirmwareUpgrade")}, printers);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
}

void PrinterWindowTest::TearDown() {
    Flash::StopAndWait();
    // Events still queued after the stop are delivered while the window exists; the device and
    // roots outlive it.
    QCoreApplication::processEvents();
    window.reset();
    device.reset();
    roots_.reset();
    // An empty optional means the variable was unset, which differs from set but empty.
    if (stateHomeBefore_)
        qputenv("XDG_STATE_HOME", *stateHomeBefore_);
    else
        qunsetenv("XDG_STATE_HOME");
}

void PrinterWindowTest::PlugIn(const FakeUsbPrinter& identity) {
    device = std::make_unique<VirtualUsbPrinter>(tree, identity, printer);
    ASSERT_TRUE(device->Error().isEmpty()) << device->Error().toStdString();
}

void PrinterWindowTest::Unplug() {
    device->Vanish();
}

void PrinterWindowTest::Click(QPushButton* button) {
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->objectName().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

QStringList PrinterWindowTest::LogMessages() const {
    QStringList messages;
    for (int i = 0; i < window->ListBox1->count(); ++i)
        messages.append(LogMessage(window->ListBox1->item(i)->text()));
    return messages;
}

bool PrinterWindowTest::WaitFor(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) QTest::qWait(10);
    return done();
}

void PrinterWindowTest::WaitUntilQuiet() const {
    // Each pass asks for one byte more than has arrived: with 500 received it waits for 501, up to
    // 200 ms.
    while (device->WaitForReceived(device->ReceivedCount() + 1, std::chrono::milliseconds(200))) {
    }
}
