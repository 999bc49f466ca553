/*
 * Cuts a byte stream into firmware runs and requests by searching one buffer for the envelope.
 * Feed appends to held_, removes whatever is complete and leaves the rest for the next call, so a
 * request may arrive in several pieces. RequestEnd finds where a request stops, and Frame then
 * takes it apart and decides whether it is well formed.
 */
#include "virtual_printer/AclRequestFramer.h"

#include "acl/AclCommand.h"
#include "acl/AclRequest.h"

namespace {

const QByteArray& Envelope() {
    static const QByteArray envelope = PjlEnterAcl();
    return envelope;
}

const QByteArray& Trailer() {
    static const QByteArray trailer = PjlExit();
    return trailer;
}

// The length of the longest tail of `bytes` that is a proper start of the envelope.
qsizetype PossibleEnvelopeStart(const QByteArray& bytes) {
    // A whole envelope is left out because Feed has already searched for one. The longest match is
    // tried first: bytes ending in ESC "%-1" give 4.
    const qsizetype longest = std::min<qsizetype>(bytes.size(), Envelope().size() - 1);
    for (qsizetype n = longest; n > 0; --n) {
        if (bytes.endsWith(Envelope().left(n)))
            return n;
    }
    return 0;
}

// How many data bytes the command block announces.
qsizetype AnnouncedDataLength(uint16_t code, const QByteArray& parameters) {
    const AclCommandInfo* info = FindAclCommand(code);
    if (info == nullptr)
        return 0;
    const auto byteAt = [&](int i) -> qsizetype { return uint8_t(parameters.at(i)); };
    switch (info->parameter) {
        case AclParameter::TextLength:
            // Parameter bytes 01 and 2C make 256 + 44 = 300 data bytes.
            return byteAt(0) << 8 | byteAt(1);
        case AclParameter::PathLength:
            return byteAt(1);
        default:
            return 0;
    }
}

}  // namespace

QList<AclRequestFramer::Piece> AclRequestFramer::Feed(const QByteArray& bytes) {
    held_.append(bytes);
    QList<Piece> pieces;
    for (;;) {
        if (!held_.startsWith(Envelope())) {
            qsizetype firmwareEnd = held_.indexOf(Envelope());
            if (firmwareEnd < 0)
                firmwareEnd = held_.size() - PossibleEnvelopeStart(held_);
            if (firmwareEnd > 0)
                pieces.append(Piece{false, held_.left(firmwareEnd), {}});
            // What remains is either the start of a request or, at most, a partial envelope that
            // has to wait for more bytes.
            held_.remove(0, firmwareEnd);
            if (!held_.startsWith(Envelope()))
                break;
        }
        const qsizetype end = RequestEnd();
        if (end < 0)
            break;
        pieces.append(Piece{true, {}, Frame(held_.left(end))});
        held_.remove(0, end);
    }
    return pieces;
}

QByteArray AclRequestFramer::SettleFirmware() {
    // An unfinished request stays held, so that later bytes can still complete it.
    if (held_.startsWith(Envelope()))
        return {};
    QByteArray firmware;
    firmware.swap(held_);
    return firmware;
}

qsizetype AclRequestFramer::RequestEnd() const {
    const qsizetype afterEnvelope = Envelope().size();
    // The search starts behind the envelope, whose own first bytes would otherwise match as the
    // exit.
    const qsizetype trailer = held_.indexOf(Trailer(), afterEnvelope);
    const qsizetype nextEnvelope = held_.indexOf(Envelope(), afterEnvelope);
    // The envelope itself begins with the exit sequence: a missing exit shows as the next envelope.
    if (nextEnvelope >= 0 && (trailer < 0 || nextEnvelope <= trailer))
        return nextEnvelope;
    return trailer < 0 ? -1 : trailer + Trailer().size();
}

AclRequestRecord AclRequestFramer::Frame(const QByteArray& raw) {
    AclRequestRecord record;
    record.raw = raw;
    const qsizetype envelope = Envelope().size();
    const bool hasTrailer = raw.endsWith(Trailer());
    const QByteArray body = hasTrailer ? raw.chopped(Trailer().size()) : raw;
    // The marker and the code take two bytes each; a shorter request keeps code 0.
    if (body.size() >= envelope + 4) {
        record.code = uint16_t(uint8_t(body[envelope + 2]) << 8 | uint8_t(body[envelope + 3]));
    }
    record.parameters = body.mid(envelope + 4, kAclParameterCount);
    record.data = body.mid(kAclHeaderSize);

    const bool hasMarker = body.mid(envelope, 2) == QByteArray("\x00\xAC", 2);
    // The size check must stand before AnnouncedDataLength, which can read the first two parameter
    // bytes without checking that they exist.
    record.wellFormed = hasTrailer && hasMarker && body.size() >= kAclHeaderSize &&
                        record.data.size() == AnnouncedDataLength(record.code, record.parameters);
    return record;
}
