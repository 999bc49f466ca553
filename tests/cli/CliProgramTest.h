#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "virtual_printer/AclPrinter.h"
#include "virtual_printer/FakeUsbTree.h"
#include "virtual_printer/VirtualUsbPrinter.h"

// korvex-firmware in a process of its own, as a script starts it: no display, its discovery
// pointed at this test's fake tree, where the test plugs in virtual printers, its upgrade history
// in a state folder of the test's own. A silent printer costs a fraction of a second per request.
class CliProgram : public ::testing::Test {
public:
    static constexpr int kLimitMs = 60000;
    // The event log's messages in a program's output, without their time stamps.
    static QList<QByteArray> LogMessages(const QByteArray& output);
    // A program's JSON document; text that is no JSON fails the test.
    static QJsonDocument Json(const QByteArray& text);

protected:
    void SetUp() override;
    void TearDown() override;

    // Plugs in a virtual printer answering as `behaviour` (the fixture's `printer` when null).
    VirtualUsbPrinter& PlugIn(const FakeUsbPrinter& identity = FakeUsbPrinter{},
                              PrinterBehaviour* behaviour = nullptr);

    struct Outcome {
        int status = -1;
        QByteArray out;
        QByteArray err;
        // The event log's messages on stderr, without their time stamps.
        QList<QByteArray> log;
    };
    // Runs the program to its end; a run that does not end in time fails the test.
    Outcome Run(const QStringList& arguments);

    // Starts the program and returns at once; Finish waits for its end.
    void Start(const QStringList& arguments);
    // Reads stderr until it holds `text`; false when it never does.
    bool WaitForErrors(const QByteArray& text);
    Outcome Finish();
    void Signal(int signal);

    // Runs the program as nobody when the test runs as root, who opens anything: from a copy in
    // the test's own files, as the build may sit where nobody may not go (a clone in root's
    // home). The program holds the project's libraries; the system's are open to everyone.
    void RunAsNobody();

    // Starts the window program on the offscreen platform in the command line's environment (the
    // fake tree, the history), with a runtime folder of the test's own.
    void StartWindow(QProcess& window, const QStringList& arguments);

    // A file of the test's own, outside the program's temporary folder.
    QString WriteFile(const QString& name, const QByteArray& bytes);
    void SetEnvironment(const QString& name, const QString& value);

    // The upgrade history the program keeps under `stateHome`, and its records, oldest first.
    QString HistoryPath() const;
    QList<QJsonObject> HistoryRecords() const;

    QTemporaryDir temp;
    QTemporaryDir files;
    QTemporaryDir stateHome;
    QTemporaryDir runtime;
    FakeUsbTree tree;
    AclPrinter printer;
    std::vector<std::unique_ptr<VirtualUsbPrinter>> devices;
    QProcess process;

private:
    QByteArray out_;
    QByteArray err_;
};
