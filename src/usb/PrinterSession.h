#pragma once

#include <optional>

#include "core/PrinterClaim.h"

// One printer command's hold on the printer: it claims the printer (no other command may
// connect meanwhile), connects, and closes the device however the command ends, unless the
// firmware sender has taken the device over.
class PrinterSession {
public:
    PrinterSession() = default;
    ~PrinterSession() { Close(); }
    PrinterSession(const PrinterSession&) = delete;
    PrinterSession& operator=(const PrinterSession&) = delete;

    // Claims the printer and connects with ConnectPrinter. False, with the reason in the event
    // log, when another command holds the printer or the connection fails.
    bool Open();

    // Closes the device if this session opened it; the claim stays.
    void Close();

    // The firmware sender now owns the open device and the claim; nothing is closed here.
    void HandOverToSender();

    bool Connected() const { return connected_; }

private:
    std::optional<PrinterClaim> claim_;
    bool connected_ = false;
};
