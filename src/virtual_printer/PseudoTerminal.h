#pragma once

#include <QString>

// A pseudo-terminal in raw mode standing in for a printer's device node: the host side opens
// the slave by its path like /dev/usb/lpN; the printer side talks through the master.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool IsOpen() const { return master_ >= 0; }
    QString Error() const { return error_; }

    int Master() const { return master_; }
    // The printer side's own slave descriptor: kept open so that the host closing its side
    // does not hang up the master, and used to see what the host has not read yet.
    int KeptSlave() const { return keptSlave_; }
    QString SlavePath() const { return slavePath_; }

    // The printer is unplugged: the host's descriptor gets a hang-up from now on.
    void HangUp();

private:
    int master_ = -1;
    int keptSlave_ = -1;
    QString slavePath_;
    QString error_;
};
