#include "usb/PrinterLink.h"

#include <cerrno>
#include <cstring>

void PrinterLink::Begin(Call call) {
    call_ = call;
    started_.start();
    if (call != Call::Block)
        failure_ = {};
}

int PrinterLink::Fail(int error) {
    QString text;
    // A firmware block that is not taken in time is a failed block like any other: the sender
    // stops there, whatever the reason.
    if (error == ETIMEDOUT && call_ != Call::Block) {
        text = (call_ == Call::Request
                    ? QStringLiteral("The printer did not take the request within %1 ms")
                    : QStringLiteral("The printer did not answer within %1 ms"))
                   .arg(Waited(started_));
    } else {
        const QString what =
            call_ == Call::Request ? QStringLiteral("Writing to the printer failed")
            : call_ == Call::Block ? QStringLiteral("Writing a firmware block failed")
                                   : QStringLiteral("Reading from the printer failed");
        text = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    }
    failure_ = FailureOf(error, text, FailureStage::Exchange);
    return -1;
}
