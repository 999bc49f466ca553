#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QHash>
#include <QList>
#include <mutex>

#include "acl/AclCommand.h"
#include "virtual_printer/AclRequestFramer.h"
#include "virtual_printer/PrinterBehaviour.h"

// The printer's side of the ACL protocol: answers every command the program sends, with values
// a test (or the demo mode) can change, faults on demand, and a record of everything received.
//
// A reply block is 00 AC, the command code and the payload length (16 bits each, big-endian),
// then the payload. Defaults are a healthy printer. An OID query answers in two transfers: a
// reply whose 4-byte payload is the value's length, then the value itself. An OID the printer
// does not know gets a reply with the one-byte payload 00 and nothing after it.
//
// The device side calls OnHostBytes on its own thread while tests configure and read on theirs:
// every member takes the one lock.
class AclPrinter : public PrinterBehaviour {
public:
    AclPrinter();

    QList<QByteArray> OnHostBytes(const QByteArray& bytes) override;

    // --- What the printer answers.

    // The value transfer of an OID query; the first reply's payload is the value's length.
    void SetOidValue(const QByteArray& name, const QByteArray& value);
    // Full control of an OID's answer: the first reply's payload, then each transfer after it
    // (several to split the value over reads, none for no value).
    void SetOidAnswer(const QByteArray& name, const QByteArray& firstPayload,
                      const QList<QByteArray>& valueTransfers);
    void RemoveOid(const QByteArray& name);
    // The value an OID holds now (assignments change it); empty when unknown.
    QByteArray OidValue(const QByteArray& name) const;

    // A file readable by path. The size reply announces `announcedSize` (the content's length
    // when negative); a larger figure makes a file that announces more than it delivers.
    void SetFile(const QByteArray& path, const QByteArray& content, qint64 announcedSize = -1);
    // The content follows the size reply in transfers of this many bytes.
    void SetFileChunkSize(int bytes);

    // The reply payload of a block command (model block, memory, sleep time, page counters,
    // build's first reply).
    void SetReplyPayload(AclCommand command, const QByteArray& payload);
    // The transfer that follows the build command's reply.
    void SetBuildText(const QByteArray& text);

    // Replaces the whole answer to a command with exactly these transfers: none for a silent
    // printer, one of 1 to 6 bytes for a short reply.
    void SetRawAnswer(AclCommand command, const QList<QByteArray>& transfers);
    void SetNoReply(AclCommand command) { SetRawAnswer(command, {}); }
    void ClearRawAnswer(AclCommand command);

    // Unplugged in the middle of request number `request` (1 for the first request received
    // since the records were cleared): the printer sends only the first `transfers` transfers of
    // its answer, and once the host has read them the link hangs up and the node disappears.
    // Every later request goes unanswered. 0 means never.
    void SetUnplugAt(int request, int transfers = 0);
    bool UnplugWhenRead() override;

    // Request number `request` (counted as for SetUnplugAt) goes unanswered, as if the printer
    // had missed it; the requests after it are answered. 0 means none.
    void SetSilentAt(int request);

    // --- What the printer received.

    QList<AclRequestRecord> Requests() const;
    // The assignment texts of every OID assignment, in order.
    QList<QByteArray> Assignments() const;
    // Bytes that were not part of any request, and their SHA-256. Asking settles bytes held back
    // at the end of the stream as firmware, so ask once the image has been sent.
    qint64 FirmwareByteCount();
    QByteArray FirmwareSha256();
    // Received bytes not yet taken as a request or firmware (an unfinished request).
    QByteArray UnframedBytes() const;
    void ClearRecords();

    static QByteArray ReplyBlock(uint16_t code, const QByteArray& payload);

private:
    struct OidAnswer {
        QByteArray firstPayload;
        QList<QByteArray> valueTransfers;
    };
    struct PrinterFile {
        QByteArray content;
        qint64 announcedSize = 0;
    };

    QList<QByteArray> Answer(const AclRequestRecord& request);
    QList<QByteArray> AnswerOidQuery(const AclRequestRecord& request) const;
    QList<QByteArray> AnswerOidAssignment(const AclRequestRecord& request);
    QList<QByteArray> AnswerFileRead(const AclRequestRecord& request) const;
    void TakeFirmware(const QByteArray& bytes);
    static OidAnswer AnswerWithValue(const QByteArray& value);

    mutable std::mutex mutex_;
    AclRequestFramer framer_;
    QHash<QByteArray, OidAnswer> oids_;
    QHash<QByteArray, PrinterFile> files_;
    int fileChunkSize_ = 1024;
    QHash<uint16_t, QByteArray> replyPayloads_;
    QByteArray buildText_;
    QHash<uint16_t, QList<QByteArray>> rawAnswers_;
    int unplugAtRequest_ = 0;
    int transfersBeforeUnplug_ = 0;
    bool unplugDue_ = false;
    bool unplugged_ = false;
    int silentAtRequest_ = 0;

    QList<AclRequestRecord> requests_;
    QList<QByteArray> assignments_;
    qint64 firmwareBytes_ = 0;
    QCryptographicHash firmwareHash_{QCryptographicHash::Sha256};
};
