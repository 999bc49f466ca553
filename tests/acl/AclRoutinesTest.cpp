// The ACL routines over the program's own discovery, open, read and write code, against the
// virtual printer on a pseudo-terminal.

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringList>
#include <functional>
#include <memory>

#include "acl/AclCommand.h"
#include "acl/AclExchange.h"
#include "acl/AclRequest.h"
#include "acl/DeviceInfo.h"
#include "acl/OidAccess.h"
#include "core/Errors.h"
#include "core/RunContext.h"
#include "support/LogLines.h"
#include "usb/DeviceIo.h"
#include "usb/PrinterSession.h"
#include "virtual_printer/AclPrinter.h"
#include "virtual_printer/FakeUsbTree.h"
#include "virtual_printer/VirtualUsbPrinter.h"

namespace {

using std::chrono::milliseconds;

// Collects the trace lines (levels other than 0) that the exchange sends to its category.
class TraceCapture {
public:
    // Qt takes a plain function as message handler, so Collect and the list it fills are static.
    // The list outlives each capture and is therefore cleared first; the filter rule switches the
    // category's debug lines on.
    TraceCapture() {
        lines_().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("korvex.trace.debug=true"));
        previous_ = qInstallMessageHandler(&Collect);
    }
    ~TraceCapture() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }
    static QStringList& lines_() {
        static QStringList lines;
        return lines;
    }

private:
    static void Collect(QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (QByteArray(context.category) == "korvex.trace")
            lines_().append(text);
    }
    QtMessageHandler previous_ = nullptr;
};

class AclRoutines : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree_.IsValid());
        device_ = std::make_unique<VirtualUsbPrinter>(tree_, FakeUsbPrinter{}, printer_);
        ASSERT_TRUE(device_->Error().isEmpty()) << device_->Error().toStdString();
        ASSERT_TRUE(session_.Open()) << session_.Failure().text.toStdString();
        // Drops what opening may have logged, so that tests count lines from zero.
        log_.Clear();
    }

    PrinterLink& Link() { return session_.Link(); }

    AclRequestRecord LastRequest() const {
        // With no request yet the index is -1, and value() then gives a default record instead of
        // failing.
        return printer_.Requests().value(printer_.Requests().size() - 1);
    }

    FakeUsbTree tree_;
    DiscoveryRoots roots_{tree_};
    AclPrinter printer_;
    std::unique_ptr<VirtualUsbPrinter> device_;
    // A silent printer costs one read wait: keep it short.
    LogCapture log_{{milliseconds(300), milliseconds(2000)}};
    // Closes the printer before the printer goes away.
    PrinterSession session_{log_.Printers()};
};

TEST_F(AclRoutines, SendAclTextWritesTheWholeRequestAndReturnsThePayload) {
    printer_.SetRawAnswer(AclCommand::SetOid, {QByteArray::fromHex("123456789ABC41004243")});
    // The six header bytes drop out and the other four come back whole. The expected value needs
    // its explicit length, as a C string would end at the NUL.
    EXPECT_EQ(SendAclText(Link(), 0xFF20, "OID_PLATFORM_LANGUAGE_CODE=2"), QByteArray("A\0BC", 4));
    EXPECT_EQ(LastRequest().raw, BuildAclTextRequest(0xFF20, "OID_PLATFORM_LANGUAGE_CODE=2"));
    EXPECT_TRUE(LastRequest().wellFormed);
    EXPECT_TRUE(log_.Lines().isEmpty());
}

TEST_F(AclRoutines, TracesTheReplyAndItsHeaderWords) {
    TraceCapture traces;
    printer_.SetRawAnswer(AclCommand::ModelBlock, {QByteArray::fromHex("123456789ABC41004243")});
    EXPECT_EQ(GetModelBlock(Link()), "41004243");
    const QString all = TraceCapture::lines_().join(u'\n');
    EXPECT_TRUE(all.contains("123456789ABC41004243")) << all.toStdString();
    EXPECT_TRUE(all.contains("w1=1234 w2=5678 w3=9ABC")) << all.toStdString();
}

TEST_F(AclRoutines, SilenceEndsTheExchangeAndShowsInTheLogOnlyForTextExchanges) {
    printer_.SetNoReply(AclCommand::SetOid);
    printer_.SetNoReply(AclCommand::MemoryBlock);
    // A text exchange logs one line and throws; the block query below throws too but must leave
    // the count at one.
    EXPECT_THROW(SendAclText(Link(), 0xFF20, "OID_PLATFORM_RESTORE_FLAG=1"), PrinterSilenceError);
    ASSERT_EQ(log_.Lines().size(), 1);
    EXPECT_TRUE(log_.Lines()[0].endsWith("] : ACL: Return 0 data"))
        << log_.Lines()[0].toStdString();

    // Silence is no empty answer: not even the memory block's "0" is made of it. The line says
    // how long the printer was waited for.
    try {
        GetMemoryBlock(Link());
        ADD_FAILURE() << "no error";
    } catch (const PrinterSilenceError& silence) {
        EXPECT_TRUE(QRegularExpression("^The printer did not answer within \\d+ ms$")
                        .match(silence.Text())
                        .hasMatch())
            << silence.Text().toStdString();
        // Counted from 0, word 6 of the sentence is the number of milliseconds. The bound lies
        // below the 300 ms wait, which leaves room for timer rounding.
        EXPECT_GE(silence.Text().section(' ', 6, 6).toInt(), 250);
    }
    EXPECT_EQ(log_.Lines().size(), 1);
}

TEST_F(AclRoutines, ShortRepliesGiveAnEmptyPayload) {
    // One byte does not even fill a header word, and six fill the header exactly; both leave no
    // payload, yet neither counts as silence.
    for (const QByteArray& reply : {QByteArray("\x01"), QByteArray("\x01\x02\x03\x04\x05\x06")}) {
        printer_.SetRawAnswer(AclCommand::SetSleepTime, {reply});
        EXPECT_EQ(SendAclData(Link(), 0xFF82, AclParameterBytes(AclCommand::SetSleepTime, 15), 12),
                  "");
    }
    EXPECT_EQ(LastRequest().parameters.toHex(), "000f00000000000000000000");
}

TEST_F(AclRoutines, NoReplyRequestWaitsAndSaysOkEvenWithoutAPrinter) {
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(
        SendAclDataNoReply(Link(), 0xFF84, AclParameterBytes(AclCommand::PrintInternalPage, 3), 12),
        "Ok");
    EXPECT_GE(timer.elapsed(), 100);
    // With no reply to show that the request has arrived, the test waits for all its 59 bytes (34
    // + 16 + 9) before it looks at the record.
    ASSERT_TRUE(device_->WaitForReceived(59, milliseconds(2000)));
    EXPECT_EQ(LastRequest().raw.toHex(),
              BuildAclDataRequest(0xFF84, AclParameterBytes(AclCommand::PrintInternalPage, 3), 12)
                  .toHex());

    // The printer unplugged: the request goes nowhere, and still the answer is "Ok".
    device_->Vanish();
    EXPECT_EQ(
        SendAclDataNoReply(Link(), 0xFF84, AclParameterBytes(AclCommand::PrintInternalPage, 3), 12),
        "Ok");
}

// A first payload of one byte means no value, so the result is empty; a longer one announces a
// value, and what it contains does not matter: 00 06 and "ab" both lead to a read. The value keeps
// its NUL bytes, here 6 bytes for "1234" and two NULs.
TEST_F(AclRoutines, OidValueFollowsOnlyALongerFirstPayload) {
    struct Case {
        QByteArray firstPayload;
        QList<QByteArray> transfers;
        QByteArray value;
    };
    const QByteArray withNuls("1234\0\0", 6);
    for (const Case& c :
         {Case{"\x01", {}, ""}, Case{QByteArray::fromHex("0006"), {withNuls}, withNuls},
          Case{"ab", {"12"}, "12"}}) {
        printer_.SetOidAnswer(kOidPrintName, c.firstPayload, c.transfers);
        EXPECT_EQ(QueryOid(Link(), kOidPrintName), c.value);
    }
    EXPECT_EQ(GetFirmwareVersion(Link()), "V2.0.17");
    EXPECT_EQ(LastRequest().data, "<!--#ssi IDr OID_PLATFORM_FW_VERSION -->");
}

TEST_F(AclRoutines, ExchangesThatExpectNoValueMakeNoFurtherRead) {
    // A further read would wait out the whole read wait for a transfer that never comes.
    log_.Printers().run.waits = {milliseconds(2000), milliseconds(2000)};
    printer_.SetOidAnswer(kOidPrintName, "\x01", {});
    printer_.SetReplyPayload(AclCommand::SetOid, "a long answer");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(QueryOid(Link(), kOidPrintName), "");
    SetOid(Link(), "OID_PLATFORM_LANGUAGE_CODE=2");
    EXPECT_LT(timer.elapsed(), 1500);
}

TEST_F(AclRoutines, ValueSplitOverReadsGivesTheFirstPartOnly) {
    printer_.SetOidAnswer(kOidMacAddress, QByteArray::fromHex("0011"), {"00:1B:2C", ":3D:4E:5F"});
    // The first transfer alone makes the value, 8 of 17 characters; the rest is not joined on.
    EXPECT_EQ(GetMacAddress(Link()), "00:1B:2C");
}

TEST_F(AclRoutines, DefaultPrinterAnswersEveryReader) {
    EXPECT_EQ(GetPrintName(Link()), "P2500 Series Laser Printer");
    EXPECT_EQ(GetSerialNumber(Link()), "VKX2500123");
    EXPECT_EQ(GetMemorySize(Link()), "128");
    EXPECT_EQ(GetProductModel(Link()), "7A21");
    EXPECT_EQ(GetMacAddress(Link()), "00:1B:2C:3D:4E:5F");
    EXPECT_EQ(GetFirmwareVersion(Link()), "V2.0.17");
    EXPECT_EQ(GetEngineVersion(Link()), "E1.05");
    EXPECT_EQ(GetVersionFile(Link()), "B2417");
    EXPECT_EQ(GetBuildBlock(Link()), "B2417");
    EXPECT_EQ(GetMemoryBlock(Link()), "128");
    EXPECT_EQ(GetModelBlock(Link()), "00007A21");
    for (const AclRequestRecord& request : printer_.Requests()) EXPECT_TRUE(request.wellFormed);
}

TEST_F(AclRoutines, SerialNumberIsCutToTenCharacters) {
    printer_.SetOidValue(kOidSerialNumber, "SN12345");
    EXPECT_EQ(GetSerialNumber(Link()), "SN12345");
    printer_.SetOidValue(kOidSerialNumber, "SN12345678901234");
    // 16 characters come back as the first 10; the shorter number above keeps its 7.
    EXPECT_EQ(GetSerialNumber(Link()), "SN12345678");
}

// The printer sends the model as decimal text and the routine gives four hex digits: 1234 is
// 0x04D2, with the NULs at the end left out. One NUL byte gives an empty model, but two throw
// CommandError.
TEST_F(AclRoutines, ProductModelFromThePrinterValue) {
    printer_.SetOidValue(kOidProductModel, QByteArray("1234\0\0", 6));
    EXPECT_EQ(GetProductModel(Link()), "04D2");
    printer_.SetOidValue(kOidProductModel, QByteArray(1, '\0'));
    EXPECT_EQ(GetProductModel(Link()), "");
    printer_.SetOidValue(kOidProductModel, QByteArray(2, '\0'));
    EXPECT_THROW(GetProductModel(Link()), CommandError);
}

TEST_F(AclRoutines, SetOidSendsTheAssignment) {
    SetOid(Link(), "OID_PLATFORM_LANGUAGE_CODE=2");
    EXPECT_EQ(printer_.Assignments(), QList<QByteArray>{"OID_PLATFORM_LANGUAGE_CODE=2"});
    EXPECT_EQ(LastRequest().parameters.left(2).toHex(), "001c");
    EXPECT_EQ(QueryOid(Link(), kOidLanguageCode), "2");
}

TEST_F(AclRoutines, PrinterFileReads) {
    struct Case {
        const char* name;
        QByteArray content;
        qint64 announced;
        int chunk;
        int length;
        QByteArray secondLine;
    };
    // length counts the text after conversion: each LF becomes CR LF and each transfer gets one
    // more CR LF. One read turns 6 bytes into 6 + 2 + 2 = 10. Chunks of 4 split the file inside
    // B2, so the parts give 7 + 5 = 12 and the second line is only B. With CR LF in the file, 8 +
    // 2 + 2 = 12, and the second line is the empty one that CR CR LF makes. An announced 100 bytes
    // with 6 sent is no error: the text so far is kept.
    const Case cases[] = {
        {"one read", "R1\nB2\n", 6, 1024, 10, "B2"},
        {"two reads", "R1\nB2\n", 6, 4, 12, "B"},
        {"CR LF line ends", "R1\r\nB2\r\n", 8, 1024, 12, ""},
        {"silent after the first part", "R1\nB2\n", 100, 1024, 10, "B2"},
        {"no such file", "", 0, 1024, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        printer_.SetFile("/etc/version", c.content, c.announced);
        printer_.SetFileChunkSize(c.chunk);
        QByteArray text;
        EXPECT_EQ(ReadPrinterFile(Link(), "/etc/version", text), c.length);
        EXPECT_EQ(text.size(), c.length);
        // One request asks for the whole file, however many transfers answer it; 0x0C is the
        // path's length, 12.
        EXPECT_EQ(LastRequest().parameters.toHex(), "000c00000000000000000000");
        EXPECT_EQ(LastRequest().data, "/etc/version");
        EXPECT_EQ(GetVersionFile(Link()), c.secondLine);
    }
}

TEST_F(AclRoutines, AnAnswerLongerThanOneReadDoesNotShiftTheNextAnswers) {
    TraceCapture traces;
    // 2000 bytes: longer than one read, and short enough to cross the terminal standing in for
    // the printer in one piece (a longer transfer crosses it in pieces, and a piece still on its
    // way is not yet input waiting).
    QByteArray name(2000, Qt::Uninitialized);
    for (int i = 0; i < name.size(); ++i) name[i] = char('A' + i % 26);
    printer_.SetOidValue(kOidPrintName, name);

    // One read gives the first 1024 of the 2000 bytes. The other 976 must be gone before the next
    // answer is read, or the serial number would be taken from the middle of the print name.
    EXPECT_EQ(GetPrintName(Link()), name.left(kReplyBlockSize));
    EXPECT_EQ(GetSerialNumber(Link()), "VKX2500123");
    EXPECT_EQ(GetMemorySize(Link()), "128");
    const QString rest = QString::fromLatin1(name.mid(kReplyBlockSize).toHex().toUpper());
    const QString all = TraceCapture::lines_().join(u'\n');
    // The line break at the end pins down where the hex stops; join puts one only between lines,
    // so a later trace line must follow.
    EXPECT_TRUE(all.contains("ACL: Discarded 976 bytes: " + rest + "\n")) << all.toStdString();
    EXPECT_TRUE(log_.Lines().isEmpty());
}

TEST_F(AclRoutines, AnAnswerLongerThanAnyAnswerEndsTheCommand) {
    // Far more than the limit, each transfer close behind the last: what the printer goes on
    // sending must never be read as the answers to the requests that follow.
    const QByteArray runaway = "V2.0.17\nB2417\n" + QByteArray(300 * 1024, 'M');
    // The two file cases are refused for the announced size: 0x80000000 must show as 2147483648,
    // so it is read unsigned. An OID value announces no size, so there the limit of 65536 is met
    // by the bytes themselves, 307214 of them.
    const struct {
        const char* what;
        std::function<void()> answer;
        std::function<void()> query;
        const char* says;
    } cases[] = {
        {"a file size with its top bit set",
         [&] { printer_.SetFile(kVersionFilePath, "V2.0.17\nB2417\n", 0x80000000u); },
         [&] { GetVersionFile(Link()); }, "as 2147483648 bytes long, more than the 65536 bytes"},
        {"a file announced and sent far past the limit",
         [&] { printer_.SetFile(kVersionFilePath, runaway, 0x7FFFFFFF); },
         [&] { GetVersionFile(Link()); }, "as 2147483647 bytes long"},
        {"a 300 KB OID value", [&] { printer_.SetOidValue(kOidPrintName, runaway); },
         [&] { GetPrintName(Link()); }, "an answer longer than 65536 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.answer();
        try {
            c.query();
            ADD_FAILURE() << "no error";
        } catch (const PrinterAnswerError& error) {
            EXPECT_TRUE(error.Text().contains(c.says)) << error.Text().toStdString();
            EXPECT_EQ(error.Sentence(), error.Text());
        }
        // The next case meets a printer that is not still sending this one's runaway answer.
        session_.Close();
        // Reset by hand because make_unique runs before the assignment frees the old device, and
        // for that time both would serve the same node and printer_.
        device_.reset();
        device_ = std::make_unique<VirtualUsbPrinter>(tree_, FakeUsbPrinter{}, printer_);
        ASSERT_TRUE(session_.Open()) << session_.Failure().text.toStdString();
    }
}

TEST_F(AclRoutines, OverlongPathIsNotSent) {
    // The stale text shows that a refused path also empties the output.
    QByteArray text = "stale";
    EXPECT_EQ(ReadPrinterFile(Link(), QByteArray(256, 'p'), text), 0);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(printer_.Requests().isEmpty());
}

TEST_F(AclRoutines, BlockQueriesDecodeTheirPayloads) {
    struct Case {
        AclCommand command;
        QByteArray payload;
        QByteArray (*query)(PrinterLink&);
        QByteArray result;
    };
    // The model block is the first four bytes as hex, in the order received. The memory block is a
    // number with the low byte first: 00 02 gives 0 + 2 * 256 = 512, and 40 00 gives 64. An empty
    // payload is an answer and gives 0, unlike silence, which throws.
    const Case cases[] = {
        {AclCommand::ModelBlock, QByteArray::fromHex("0000123456"), GetModelBlock, "00001234"},
        {AclCommand::ModelBlock, QByteArray::fromHex("0102"), GetModelBlock, "0102"},
        {AclCommand::MemoryBlock, QByteArray::fromHex("0002"), GetMemoryBlock, "512"},
        {AclCommand::MemoryBlock, QByteArray::fromHex("4000"), GetMemoryBlock, "64"},
        {AclCommand::MemoryBlock, QByteArray::fromHex("10"), GetMemoryBlock, "16"},
        {AclCommand::MemoryBlock, {}, GetMemoryBlock, "0"},
    };
    for (const Case& c : cases) {
        printer_.SetReplyPayload(c.command, c.payload);
        EXPECT_EQ(c.query(Link()), c.result) << c.payload.toHex().constData();
    }
}

TEST_F(AclRoutines, BuildTextIsReadWhateverTheFirstReply) {
    // The first reply is a single byte, which for an OID query would mean no value; here the
    // second transfer is read all the same.
    printer_.SetRawAnswer(AclCommand::BuildBlock, {"\x01", "B9"});
    EXPECT_EQ(GetBuildBlock(Link()), "B9");
    EXPECT_EQ(LastRequest().parameters.toHex(), "000100000000000000000000");
}

}  // namespace

TEST_F(AclRoutines, FirmwareWrittenBetweenRequestsIsCountedAndHashed) {
    QByteArray image(300 * 1024 + 5, '\0');
    // Every full 2048 bytes hold each byte value eight times, so NUL and escape bytes must pass
    // unchanged too. The product reaches about 2.4 billion, too much for a 32-bit int, hence the
    // qsizetype index.
    for (qsizetype i = 0; i < image.size(); ++i) image[i] = char((i * 7919) >> 3);
    EXPECT_EQ(GetMemorySize(Link()), "128");
    for (qsizetype at = 0; at < image.size(); at += 2048) {
        const int block = int(std::min<qsizetype>(2048, image.size() - at));
        ASSERT_EQ(WriteDeviceOverlapped(Link(), image.constData() + at, block), block);
    }
    // The link keeps its order, so this answer shows that the printer has taken all the firmware
    // before the counts are read.
    EXPECT_EQ(GetMemorySize(Link()), "128");
    EXPECT_EQ(printer_.Requests().size(), 2);
    EXPECT_EQ(printer_.FirmwareByteCount(), image.size());
    EXPECT_EQ(printer_.FirmwareSha256(),
              QCryptographicHash::hash(image, QCryptographicHash::Sha256));
}
