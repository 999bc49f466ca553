#pragma once

#include <QByteArray>
#include <QList>
#include <cstdint>

// One request as the virtual printer received it.
struct AclRequestRecord {
    bool wellFormed = false;
    uint16_t code = 0;
    QByteArray parameters;  // the 12 bytes after the code (fewer when the request was cut short)
    QByteArray data;        // what stood between the parameters and the trailer
    QByteArray raw;         // every byte of the request, envelope to trailer
};

// Splits the byte stream the host writes into requests and firmware, however the transport cut
// it into pieces.
//
// A request starts where the complete PJL envelope (ESC "%-12345X@PJL ENTER LANGUAGE=ACL" CR LF)
// appears and ends with the first PJL exit (ESC "%-12345X") after the envelope, or just before
// the next envelope when its exit is missing. It is well formed when it carries the 00 AC block
// marker and its exit stands exactly after the data that its command announces: the length in
// parameter bytes 0-1 for text commands, parameter byte 1 (the path length) for a file read, no
// data for every other command. Data that itself holds the PJL exit is therefore not supported;
// the program never sends such data.
//
// Every byte outside a request is firmware (an image being flashed is written raw, without an
// envelope). Up to 33 bytes at the end that could still grow into an envelope are held back until
// the next bytes tell, or until SettleFirmware() is called once the transfer is over.
class AclRequestFramer {
public:
    struct Piece {
        bool isRequest = false;
        QByteArray firmware;  // when !isRequest
        AclRequestRecord request;
    };

    // The firmware runs and completed requests that these bytes finish, in stream order.
    QList<Piece> Feed(const QByteArray& bytes);

    // Hands over held-back bytes that are not the start of a complete envelope as firmware.
    QByteArray SettleFirmware();

    // Bytes received but not yet handed out: an unfinished request or a possible envelope start.
    const QByteArray& Held() const { return held_; }

    static AclRequestRecord Frame(const QByteArray& raw);

private:
    // Where the request at the start of held_ ends; -1 while it is incomplete.
    qsizetype RequestEnd() const;

    QByteArray held_;
};
