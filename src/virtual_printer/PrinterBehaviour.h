#pragma once

#include <QByteArray>
#include <QList>

// What a virtual printer does with the bytes the host writes to it. The device side (a
// pseudo-terminal, or the USB printer gadget) feeds it the bytes in arrival order, split however
// the transport split them, and delivers each returned transfer to the host as a read of its own,
// in order: the next one only after the host has read the previous one whole.
class PrinterBehaviour {
public:
    virtual ~PrinterBehaviour() = default;
    virtual QList<QByteArray> OnHostBytes(const QByteArray& bytes) = 0;
    // Asked after each OnHostBytes: true when the printer is to be unplugged once the host has
    // read every transfer returned so far (a fault a test asks for).
    virtual bool UnplugWhenRead() { return false; }
};
