/*
 * Feeds host bytes straight into an AclPrinter, with no device or thread in between, and compares
 * the transfers it returns and the records it keeps with what the stream contained. The helpers
 * build well-formed requests and cut a stream into pieces; the tests then damage, join or split
 * those bytes. OnHostBytes returns the answers as a list of transfers, a reply first and any value
 * or file content after it, so index 0 is the reply and index 1 the first content. Records and
 * half-received bytes carry over from call to call, so the order of feeds within a test matters.
 */
#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QRandomGenerator>

#include "acl/AclCommand.h"
#include "acl/AclRequest.h"
#include "acl/OidValues.h"
#include "virtual_printer/AclPrinter.h"

namespace {

QByteArray OidQuery(const QByteArray& name) {
    return BuildAclTextRequest(AclCode(AclCommand::QueryOid), OidQueryText(name));
}

// The parameter bytes go in front of the data, and the size passed on covers both. For ReadFile,
// `value` has to be the length of the path in `data`: 12 for "/etc/version".
QByteArray BlockRequest(AclCommand command, uint8_t value = 0, const QByteArray& data = {}) {
    const QByteArray block = AclParameterBytes(command, value) + data;
    return BuildAclDataRequest(AclCode(command), block, uint32_t(block.size()));
}

// Feeds the stream in pieces of `piece` bytes, as a transport might cut it.
QList<QByteArray> FeedInPieces(AclPrinter& printer, const QByteArray& stream, qsizetype piece) {
    QList<QByteArray> transfers;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        // mid() stops at the end of the stream, so the last piece may be shorter than `piece`.
        transfers += printer.OnHostBytes(stream.mid(at, piece));
    }
    return transfers;
}

QByteArray Sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

TEST(AclPrinter, FramesRequestsHoweverTheStreamIsCut) {
    const QByteArray stream = OidQuery(kOidFirmwareVersion) +
                              BlockRequest(AclCommand::MemoryBlock) +
                              BlockRequest(AclCommand::ReadFile, 12, "/etc/version");
    // One-byte pieces split the stream at every possible place, while the last size delivers all
    // three requests in a single call.
    for (qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(50), stream.size()}) {
        SCOPED_TRACE(piece);
        AclPrinter printer;
        const QList<QByteArray> transfers = FeedInPieces(printer, stream, piece);

        const QList<AclRequestRecord> requests = printer.Requests();
        ASSERT_EQ(requests.size(), 3);
        EXPECT_EQ(requests[0].code, 0xFF21);
        EXPECT_EQ(requests[0].data, "<!--#ssi IDr OID_PLATFORM_FW_VERSION -->");
        EXPECT_EQ(requests[0].raw, OidQuery(kOidFirmwareVersion));
        EXPECT_EQ(requests[1].code, 0xFF85);
        EXPECT_EQ(requests[1].parameters, QByteArray(12, '\0'));
        // The value 12 lands in the second of the twelve parameter bytes, as 0c.
        EXPECT_EQ(requests[2].parameters.toHex(), "000c00000000000000000000");
        EXPECT_EQ(requests[2].data, "/etc/version");
        for (const AclRequestRecord& r : requests) EXPECT_TRUE(r.wellFormed);

        // Value query: reply + value; memory: reply; file: size reply + content.
        ASSERT_EQ(transfers.size(), 5);
        // The last four bytes give the size of the value that follows: 7 for "V2.0.17".
        EXPECT_EQ(transfers[0].toHex(' '), "00 ac ff 21 00 04 00 00 00 07");
        EXPECT_EQ(transfers[1], "V2.0.17");
        EXPECT_EQ(transfers[2].toHex(' '), "00 ac ff 85 00 02 80 00");
        // mid(6) skips the reply's header and leaves its payload, here 0x0e = 14, the length of
        // the file content below.
        EXPECT_EQ(transfers[3].mid(6).toHex(), "0000000e");
        EXPECT_EQ(transfers[4], "V2.0.17\nB2417\n");
        EXPECT_EQ(printer.FirmwareByteCount(), 0);
        EXPECT_TRUE(printer.UnframedBytes().isEmpty());
    }
}

TEST(AclPrinter, AnswersOidsAssignmentsAndUnknownNames) {
    AclPrinter printer;
    const QList<QByteArray> unknown = printer.OnHostBytes(OidQuery("OID_NOT_THERE"));
    ASSERT_EQ(unknown.size(), 1);
    // An unknown name gets a one-byte zero payload and no value transfer.
    EXPECT_EQ(unknown[0].mid(6), QByteArray(1, '\0'));

    const QByteArray assignment = "OID_PLATFORM_LANGUAGE_CODE=9";
    EXPECT_EQ(printer.OnHostBytes(BuildAclTextRequest(0xFF20, assignment)).size(), 1);
    EXPECT_EQ(printer.Assignments(), QList<QByteArray>{assignment});
    EXPECT_EQ(printer.OidValue(kOidLanguageCode), "9");
    // value(1) yields an empty array if the transfer is absent, so a missing answer fails the
    // comparison instead of stopping the run.
    EXPECT_EQ(printer.OnHostBytes(OidQuery(kOidLanguageCode)).value(1), "9");

    printer.SetOidAnswer(kOidSerialNumber, "\x01", {});
    EXPECT_EQ(printer.OnHostBytes(OidQuery(kOidSerialNumber)).size(), 1);
    // The reply payload and the transfers after it are set independently; a value may arrive in
    // several transfers, and mid(1) drops the reply before comparing them.
    printer.SetOidAnswer(kOidSerialNumber, "ab", {"VKX25", "00123"});
    EXPECT_EQ(printer.OnHostBytes(OidQuery(kOidSerialNumber)).mid(1),
              (QList<QByteArray>{"VKX25", "00123"}));
}

TEST(AclPrinter, FileContentFollowsInChunksAndMayFallShort) {
    AclPrinter printer;
    // The content is 6 bytes but the announced size is 9. With chunks of 4 the printer sends 4 and
    // then 2 bytes, and the missing 3 never come.
    printer.SetFile("/etc/version", "R1\nB2\n", 9);
    printer.SetFileChunkSize(4);
    const QList<QByteArray> transfers =
        printer.OnHostBytes(BlockRequest(AclCommand::ReadFile, 12, "/etc/version"));
    ASSERT_EQ(transfers.size(), 3);
    EXPECT_EQ(transfers[0].mid(6).toHex(), "00000009");
    EXPECT_EQ(transfers[1], "R1\nB");
    EXPECT_EQ(transfers[2], "2\n");

    const QList<QByteArray> missing =
        printer.OnHostBytes(BlockRequest(AclCommand::ReadFile, 4, "/nop"));
    // A file that does not exist is answered with size zero and no content transfer.
    EXPECT_EQ(missing, QList<QByteArray>{AclPrinter::ReplyBlock(0xFF13, QByteArray(4, '\0'))});
}

TEST(AclPrinter, BlockCommandsAndFaultsOnDemand) {
    AclPrinter printer;
    EXPECT_EQ(printer.OnHostBytes(BlockRequest(AclCommand::BuildBlock)).value(1), "B2417");
    EXPECT_TRUE(printer.OnHostBytes(BlockRequest(AclCommand::PrintInternalPage, 3)).isEmpty());

    printer.SetNoReply(AclCommand::ModelBlock);
    EXPECT_TRUE(printer.OnHostBytes(BlockRequest(AclCommand::ModelBlock)).isEmpty());
    // A raw answer is sent as it stands, without a reply header, and takes effect although the
    // command was silenced just before.
    printer.SetRawAnswer(AclCommand::ModelBlock, {"\x12\x34\x56"});
    EXPECT_EQ(printer.OnHostBytes(BlockRequest(AclCommand::ModelBlock)),
              QList<QByteArray>{"\x12\x34\x56"});
    // Clearing the raw answer brings back the regular reply, not the earlier silence.
    printer.ClearRawAnswer(AclCommand::ModelBlock);
    EXPECT_EQ(printer.OnHostBytes(BlockRequest(AclCommand::ModelBlock)).value(0).mid(6).toHex(),
              "00007a21");
    // Requests that got no answer are recorded too: one BuildBlock, one PrintInternalPage and
    // three ModelBlock.
    EXPECT_EQ(printer.Requests().size(), 5);
}

TEST(AclPrinter, MalformedRequestsAreRecordedAndLeftUnanswered) {
    const QByteArray good = BlockRequest(AclCommand::MemoryBlock);
    QByteArray noMarker = good;
    noMarker[35] = '\xAD';
    QByteArray textTooLong = OidQuery(kOidMacAddress);
    // Byte 39 belongs to the length in the request's header, so this request announces 5 bytes
    // more text than it carries, and the next one 1 byte less.
    textTooLong[39] = char(textTooLong[39] + 5);
    QByteArray textTooShort = OidQuery(kOidMacAddress);
    textTooShort[39] = char(textTooShort[39] - 1);
    const QByteArray noTrailer = good.chopped(9);
    // Breaks off after the first 40 bytes and closes the envelope at once, so the announced
    // content is absent.
    const QByteArray cutShort = good.left(40) + PjlExit();
    // The path length says 5 while 12 bytes of path follow.
    const QByteArray pathTooShort = BlockRequest(AclCommand::ReadFile, 5, "/etc/version");

    for (const QByteArray& bad :
         {noMarker, textTooLong, textTooShort, noTrailer, cutShort, pathTooShort}) {
        SCOPED_TRACE(bad.toHex(' ').toStdString());
        AclPrinter printer;
        // The next request is still framed and answered.
        const QList<QByteArray> transfers = printer.OnHostBytes(bad + good);
        const QList<AclRequestRecord> requests = printer.Requests();
        ASSERT_EQ(requests.size(), 2);
        EXPECT_FALSE(requests[0].wellFormed);
        // The raw record has to end exactly where `good` begins; a byte too many would damage the
        // next request, even when the bad one has no trailer to mark its end.
        EXPECT_EQ(requests[0].raw, bad);
        EXPECT_TRUE(requests[1].wellFormed);
        ASSERT_EQ(transfers.size(), 1);
        EXPECT_EQ(transfers[0], AclPrinter::ReplyBlock(0xFF85, QByteArray::fromHex("8000")));
    }
}

TEST(AclPrinter, EverythingOutsideARequestIsFirmware) {
    QByteArray image(100'000, '\0');
    // The fixed seed gives the same image on each run.
    QRandomGenerator generator(7);
    for (char& byte : image) byte = char(generator.bounded(256));
    // An image that ends like the start of an envelope is held back until the transfer is over.
    image += PjlEnterAcl().left(20);

    const QByteArray request = OidQuery(kOidPrintName);
    AclPrinter printer;
    const QList<QByteArray> transfers = FeedInPieces(printer, request + image, 2048);
    // Both transfers answer the query, its reply and its value; the image itself draws no answer.
    EXPECT_EQ(transfers.size(), 2);
    EXPECT_EQ(printer.Requests().size(), 1);
    EXPECT_EQ(printer.UnframedBytes(), PjlEnterAcl().left(20));
    // Asking in the middle does not disturb the running digest.
    EXPECT_EQ(printer.FirmwareByteCount(), image.size());
    EXPECT_EQ(printer.FirmwareSha256(), Sha256(image));

    // The 20 bytes held back are now followed by image data, so they prove to be firmware. At the
    // end of this second image the same 20 bytes stand directly before a real envelope, which must
    // still be recognised: the count grows to 2 * 100,020 and the request is framed.
    FeedInPieces(printer, image + request, 1000);
    EXPECT_EQ(printer.Requests().size(), 2);
    EXPECT_EQ(printer.FirmwareByteCount(), 2 * image.size());
    EXPECT_EQ(printer.FirmwareSha256(), Sha256(image + image));

    printer.ClearRecords();
    EXPECT_EQ(printer.FirmwareByteCount(), 0);
    // After clearing, the digest is that of no bytes at all, not an empty array.
    EXPECT_EQ(printer.FirmwareSha256(), Sha256({}));
}

}  // namespace
