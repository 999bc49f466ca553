/*
 * Plays a scripted printer: incoming bytes go through the framer, firmware pieces are counted and
 * hashed, and requests are recorded and turned into lists of transfers. A raw answer set for a
 * command comes before the built-in ones, which draw on tables of OIDs, files and reply payloads.
 * Silence and unplugging are applied afterwards by request number, so they cut raw answers too.
 * Private helpers that touch this state run under the lock their public caller took; the mutex is
 * not recursive, so they must not call a locking method.
 */
#include "virtual_printer/AclPrinter.h"

#include <algorithm>
#include <utility>

#include "acl/DeviceInfo.h"
#include "acl/OidValues.h"

namespace {

constexpr char kQueryStart[] = "<!--#ssi IDr ";
constexpr char kQueryEnd[] = " -->";

// Writes the lowest `bytes` bytes of the value, highest first: 7 in 4 bytes becomes 00 00 00 07.
void AppendBigEndian(QByteArray& out, quint64 value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.append(char(value >> shift));
}

// The OID name inside a query text; empty when the text is not a query.
QByteArray QueriedName(const QByteArray& text) {
    if (!text.startsWith(kQueryStart) || !text.endsWith(kQueryEnd))
        return {};
    // Each sizeof counts the closing NUL, hence the - 1: 13 characters come off the front and 4
    // off the end.
    const qsizetype start = sizeof kQueryStart - 1;
    return text.mid(start, text.size() - start - (sizeof kQueryEnd - 1));
}

// The device side cannot deliver an empty read: a transfer of no bytes is no transfer.
QList<QByteArray> WithoutEmpty(QList<QByteArray> transfers) {
    transfers.removeIf([](const QByteArray& t) { return t.isEmpty(); });
    return transfers;
}

}  // namespace

AclPrinter::AclPrinter() {
    oids_[kOidPrintName] = AnswerWithValue("P2500 Series Laser Printer");
    oids_[kOidProductModel] = AnswerWithValue("31265");  // model code 7A21
    oids_[kOidSerialNumber] = AnswerWithValue("VKX2500123");
    oids_[kOidFirmwareVersion] = AnswerWithValue("V2.0.17");
    oids_[kOidEngineVersion] = AnswerWithValue("E1.05");
    oids_[kOidMemorySize] = AnswerWithValue("128");
    oids_[kOidMacAddress] = AnswerWithValue("00:1B:2C:3D:4E:5F");
    oids_[kOidLanguageCode] = AnswerWithValue("2");
    oids_[kOidRestoreFlag] = AnswerWithValue("0");

    // The announced size matches the content: 7 + 1 + 5 + 1 = 14 bytes, line feeds included.
    files_[kVersionFilePath] = PrinterFile{"V2.0.17\nB2417\n", 14};

    // Hexadecimal 7A21 is 31265, so the model block agrees with the product model OID above.
    replyPayloads_[AclCode(AclCommand::ModelBlock)] = QByteArray::fromHex("00007A21");
    replyPayloads_[AclCode(AclCommand::MemoryBlock)] = QByteArray::fromHex("8000");  // 128
    replyPayloads_[AclCode(AclCommand::SetSleepTime)] = QByteArray::fromHex("0000");
    replyPayloads_[AclCode(AclCommand::ClearPageCounters)] = "OK";
    replyPayloads_[AclCode(AclCommand::BuildBlock)] = QByteArray::fromHex("0000");
    replyPayloads_[AclCode(AclCommand::SetOid)] = QByteArray::fromHex("0000");
    buildText_ = "B2417";
}

// An empty value announces length 0, and OnHostBytes then drops its empty transfer.
AclPrinter::OidAnswer AclPrinter::AnswerWithValue(const QByteArray& value) {
    QByteArray length;
    AppendBigEndian(length, quint64(value.size()), 4);
    return OidAnswer{length, {value}};
}

QByteArray AclPrinter::ReplyBlock(uint16_t code, const QByteArray& payload) {
    // The explicit length keeps the leading 00, at which a plain C string would end.
    QByteArray reply("\x00\xAC", 2);
    AppendBigEndian(reply, code, 2);
    AppendBigEndian(reply, quint64(payload.size()) & 0xFFFF, 2);
    return reply + payload;
}

QList<QByteArray> AclPrinter::OnHostBytes(const QByteArray& bytes) {
    std::lock_guard lock(mutex_);
    QList<QByteArray> transfers;
    for (const AclRequestFramer::Piece& piece : framer_.Feed(bytes)) {
        if (!piece.isRequest) {
            TakeFirmware(piece.firmware);
            continue;
        }
        // Once unplugged, a request is not even recorded, so the numbering stops; firmware pieces
        // are still counted above.
        if (unplugged_)
            continue;
        requests_.append(piece.request);
        QList<QByteArray> answer;
        // A request the printer cannot make sense of goes unanswered.
        if (piece.request.wellFormed)
            answer = Answer(piece.request);
        // The request is already appended, so the list size is its number counted from 1, and a
        // setting of 0 matches none.
        if (requests_.size() == silentAtRequest_)
            answer.clear();
        if (unplugAtRequest_ > 0 && requests_.size() == unplugAtRequest_) {
            // An OID query with a value normally answers in two transfers; with a limit of 1 the
            // host gets the length but never the value.
            answer = answer.mid(0, transfersBeforeUnplug_);
            unplugged_ = true;
            unplugDue_ = true;
        }
        transfers += answer;
    }
    // Empty transfers are dropped only here, so they still count towards the transfers allowed
    // before an unplug.
    return WithoutEmpty(transfers);
}

bool AclPrinter::UnplugWhenRead() {
    std::lock_guard lock(mutex_);
    // The flag is handed out once, while unplugged_ stays set and keeps later requests unanswered.
    return std::exchange(unplugDue_, false);
}

QList<QByteArray> AclPrinter::Answer(const AclRequestRecord& request) {
    // A raw answer skips everything below, so an OID assignment answered this way is neither
    // listed in assignments_ nor stored in oids_.
    const auto raw = rawAnswers_.constFind(request.code);
    if (raw != rawAnswers_.constEnd())
        return *raw;

    const QByteArray payload = replyPayloads_.value(request.code);
    switch (static_cast<AclCommand>(request.code)) {
        case AclCommand::QueryOid:
            return AnswerOidQuery(request);
        case AclCommand::SetOid:
            return AnswerOidAssignment(request);
        case AclCommand::ReadFile:
            return AnswerFileRead(request);
        case AclCommand::BuildBlock:
            return {ReplyBlock(request.code, payload), buildText_};
        case AclCommand::PrintInternalPage:
            return {};
        default:
            // Known block commands answer their payload; anything else a bare header.
            return {ReplyBlock(request.code, payload)};
    }
}

QList<QByteArray> AclPrinter::AnswerOidQuery(const AclRequestRecord& request) const {
    const auto oid = oids_.constFind(QueriedName(request.data));
    if (oid == oids_.constEnd())
        return {ReplyBlock(request.code, QByteArray(1, '\0'))};
    return QList<QByteArray>{ReplyBlock(request.code, oid->firstPayload)} + oid->valueTransfers;
}

QList<QByteArray> AclPrinter::AnswerOidAssignment(const AclRequestRecord& request) {
    assignments_.append(request.data);
    // Only the first equals sign splits: "name=a=b" stores "a=b". A text without one, or with
    // nothing before it, changes no OID but is still recorded and gets the same reply.
    const qsizetype equals = request.data.indexOf('=');
    if (equals > 0)
        oids_[request.data.left(equals)] = AnswerWithValue(request.data.mid(equals + 1));
    return {ReplyBlock(request.code, replyPayloads_.value(request.code))};
}

QList<QByteArray> AclPrinter::AnswerFileRead(const AclRequestRecord& request) const {
    // An unknown path gives a default PrinterFile: the reply announces 0 bytes and no content
    // follows.
    const PrinterFile file = files_.value(request.data);
    QByteArray size;
    AppendBigEndian(size, quint64(file.announcedSize), 4);
    QList<QByteArray> transfers{ReplyBlock(request.code, size)};
    // With the default chunk of 1024, a content of 2500 bytes goes out as 1024, 1024 and 452.
    for (qsizetype at = 0; at < file.content.size(); at += fileChunkSize_) {
        transfers.append(file.content.mid(at, fileChunkSize_));
    }
    return transfers;
}

void AclPrinter::TakeFirmware(const QByteArray& bytes) {
    firmwareBytes_ += bytes.size();
    firmwareHash_.addData(bytes);
}

void AclPrinter::SetOidValue(const QByteArray& name, const QByteArray& value) {
    std::lock_guard lock(mutex_);
    oids_[name] = AnswerWithValue(value);
}

void AclPrinter::SetOidAnswer(const QByteArray& name, const QByteArray& firstPayload,
                              const QList<QByteArray>& valueTransfers) {
    std::lock_guard lock(mutex_);
    oids_[name] = OidAnswer{firstPayload, valueTransfers};
}

void AclPrinter::RemoveOid(const QByteArray& name) {
    std::lock_guard lock(mutex_);
    oids_.remove(name);
}

QByteArray AclPrinter::OidValue(const QByteArray& name) const {
    std::lock_guard lock(mutex_);
    QByteArray value;
    // Joins a value that was split over several transfers; the length announced in firstPayload
    // plays no part.
    for (const QByteArray& transfer : oids_.value(name).valueTransfers) value += transfer;
    return value;
}

void AclPrinter::SetFile(const QByteArray& path, const QByteArray& content, qint64 announcedSize) {
    std::lock_guard lock(mutex_);
    files_[path] = PrinterFile{content, announcedSize < 0 ? content.size() : announcedSize};
}

void AclPrinter::SetFileChunkSize(int bytes) {
    std::lock_guard lock(mutex_);
    // A step of 0 would keep the loop in AnswerFileRead from ever ending.
    fileChunkSize_ = std::max(1, bytes);
}

void AclPrinter::SetReplyPayload(AclCommand command, const QByteArray& payload) {
    std::lock_guard lock(mutex_);
    replyPayloads_[AclCode(command)] = payload;
}

void AclPrinter::SetBuildText(const QByteArray& text) {
    std::lock_guard lock(mutex_);
    buildText_ = text;
}

void AclPrinter::SetRawAnswer(AclCommand command, const QList<QByteArray>& transfers) {
    std::lock_guard lock(mutex_);
    rawAnswers_[AclCode(command)] = transfers;
}

void AclPrinter::ClearRawAnswer(AclCommand command) {
    std::lock_guard lock(mutex_);
    rawAnswers_.remove(AclCode(command));
}

void AclPrinter::SetUnplugAt(int request, int transfers) {
    std::lock_guard lock(mutex_);
    // The number is matched by equality, so one already passed has no effect until ClearRecords
    // restarts the count.
    unplugAtRequest_ = request;
    transfersBeforeUnplug_ = std::max(0, transfers);
}

void AclPrinter::SetSilentAt(int request) {
    std::lock_guard lock(mutex_);
    silentAtRequest_ = request;
}

QList<AclRequestRecord> AclPrinter::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

QList<QByteArray> AclPrinter::Assignments() const {
    std::lock_guard lock(mutex_);
    return assignments_;
}

qint64 AclPrinter::FirmwareByteCount() {
    std::lock_guard lock(mutex_);
    // Settling empties the framer, so asking twice counts nothing twice. Asked while an envelope
    // is still arriving, it would take the envelope's first bytes as firmware and the request
    // would be lost.
    TakeFirmware(framer_.SettleFirmware());
    return firmwareBytes_;
}

QByteArray AclPrinter::FirmwareSha256() {
    std::lock_guard lock(mutex_);
    TakeFirmware(framer_.SettleFirmware());
    return firmwareHash_.result();
}

QByteArray AclPrinter::UnframedBytes() const {
    std::lock_guard lock(mutex_);
    return framer_.Held();
}

// This also restarts the request numbering. Configured answers, fault settings, the unplugged
// state and the bytes held in the framer stay as they are.
void AclPrinter::ClearRecords() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    assignments_.clear();
    firmwareBytes_ = 0;
    firmwareHash_.reset();
}
