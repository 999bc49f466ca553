#pragma once

#include <gtest/gtest.h>

#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "app/TForm1.h"
#include "app/WindowContext.h"
#include "support/WindowStateReset.h"
#include "usb/DeviceIo.h"
#include "virtual_printer/AclPrinter.h"
#include "virtual_printer/FakeUsbTree.h"
#include "virtual_printer/VirtualUsbPrinter.h"

// The main window with a healthy virtual printer plugged in, found by the program's own
// discovery, with the window's own context. Shared state starts as at program start; a silent
// printer costs a short wait only.
// The upgrade history goes to a state folder of the test's own (XDG_STATE_HOME), never the
// user's.
class PrinterWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Plugs in the virtual printer with these USB identity values (the default is healthy).
    void PlugIn(const FakeUsbPrinter& identity = FakeUsbPrinter{});
    // Unplugs it: the node disappears.
    void Unplug();

    // Clicks a visible, enabled button the way the technician does.
    void Click(QPushButton* button);
    // The event log's messages, without their time stamps.
    QStringList LogMessages() const;
    // Processes window events until `done` holds or the limit passes; returns `done()`.
    static bool WaitFor(const std::function<bool()>& done, int limitMs = 10000);
    // Waits until every byte the program wrote has reached the printer: the pseudo-terminal
    // standing in for it holds what the printer has not read yet.
    void WaitUntilQuiet() const;

    QTemporaryDir stateHome;
    FakeUsbTree tree;
    AclPrinter printer;
    std::unique_ptr<VirtualUsbPrinter> device;
    // What the window's commands run with; a test may change its waits before a command.
    MachinePrinterAccess machine;
    PrinterContext printers{WindowPrinterContext(
        machine, {std::chrono::milliseconds(300), std::chrono::milliseconds(3000)})};
    std::unique_ptr<TForm1> window;

private:
    std::optional<QByteArray> stateHomeBefore_;
    std::unique_ptr<DiscoveryRoots> roots_;
    WindowStateReset sharedState_;
};
