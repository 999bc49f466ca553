#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

#include "virtual_printer/AclPrinter.h"
#include "virtual_printer/FakeUsbTree.h"
#include "virtual_printer/VirtualUsbPrinter.h"

// A healthy printer inside the program, so a technician can try every command without
// hardware: the virtual printer on a pseudo-terminal, in a temporary device tree that the
// program's own discovery is pointed at while this object lives. The tree is removed when it
// goes; a termination signal ends the run the orderly way (see TerminationSignals.h), so that
// this still happens.
// The console (stderr) is told where the tree is and, at the end, what the printer took as
// firmware, so a run can be checked against the image that was sent.
class DemoPrinter {
public:
    DemoPrinter();
    ~DemoPrinter();
    DemoPrinter(const DemoPrinter&) = delete;
    DemoPrinter& operator=(const DemoPrinter&) = delete;

    // Empty when the printer is up; otherwise why it could not be set up.
    QString Error() const { return error_; }
    // The temporary folder that holds the fake sysfs and device trees.
    QString TreeFolder() const;

private:
    FakeUsbTree tree_;
    AclPrinter printer_;
    std::unique_ptr<VirtualUsbPrinter> device_;
    std::unique_ptr<DiscoveryRoots> roots_;
    QString error_;
};
