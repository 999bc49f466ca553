// korvex-firmware inspect run as a separate process on real files, and the upgrade's refusal of a
// file that is plainly not firmware: what is said, the exit status, and what reaches the printer.

#include <sys/stat.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CliProgramTest.h"
#include "support/FwrSamples.h"

namespace {

using namespace fwr_samples;

// Runs the program on files built in memory and compares what can be seen from outside: exit
// status, JSON fields, text lines, stderr, history records and the bytes that reach the virtual
// printer. Expected hashes and sizes are computed here from the same bytes that were written to
// disk, so a changed sample needs no new constants. The fixture writes each file, runs the program
// and holds the printer's counters. Those counters may lag behind the program's exit, so a test
// that sends drains the link first, and clears the printer's records before it sends again.
QString Sha256Hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Both the inspect table and the upgrade test use this page. It lacks the "$FWR" mark, so even
// under a .fwr name it is expected to count as raw, and its contents then get it refused as HTML.
const QByteArray kWebPage =
    "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n"
    "<body><h1>Not Found</h1></body></html>\n";

// Every byte the program wrote has reached the printer once the link has been quiet a moment.
void WaitUntilQuiet(const VirtualUsbPrinter& device) {
    // Asks for one byte more than has arrived so far, and reads the count afresh on each pass.
    // Every arrival therefore starts a new 200 ms wait, and the loop ends at the first wait that
    // brings nothing.
    while (device.WaitForReceived(device.ReceivedCount() + 1, std::chrono::milliseconds(200))) {
    }
}

// Works on its own copy, so the caller's stream stays intact for the next case. The range is
// half-open and must lie inside the array. XOR with a non-zero value changes every byte it touches
// (00 becomes 5A) and keeps the length.
QByteArray Spoiled(QByteArray bytes, qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i) bytes[i] = char(bytes[i] ^ 0x5A);
    return bytes;
}

TEST_F(CliProgram, InspectTellsWhatTheUpgradeWouldMakeOfEachFile) {
    const QByteArray image = FirmwareLikeImage(200000, 3);
    const QByteArray packed = FwrFile(image);
    const QByteArray stream = ZlibStream(image);
    // Puts the first two bytes of the zlib stream back at offsets 4 and 5, just behind the four
    // characters of "$FWR", where a packed file has 00 00. The rest of the file is unchanged, so
    // the damage line can only be about these two bytes, 78 9c.
    QByteArray headerKept = packed;
    headerKept[4] = stream[0];
    headerKept[5] = stream[1];
    const QByteArray trailer = QByteArray("$PSN") + kTrailerBody;
    // The explicit length of 10 is needed because the literal holds zero bytes: without it the
    // array would end before the first one, after five bytes. mid(2) drops the zlib header and
    // leaves deflate data behind the zip signature.
    const QByteArray zip = QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + stream.mid(2);
    // Here the zlib header (2 bytes) and the Adler-32 checksum (4 bytes) are both cut off, hence
    // the size less 6. No gzip trailer follows, so the file must be recognised by its start.
    const QByteArray gzip = QByteArray("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10) +
                            stream.mid(2, stream.size() - 6);
    const QByteArray pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    // The length again keeps the zero bytes: 8 of signature, 8 of chunk length and type, 4 of
    // width make 20. A hex escape runs on over any hex digit that follows it, so take care when
    // changing the text behind one.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR\x00\x00\x01\x00", 20);
    // A row leaves the sent image empty both for a raw file and for a packed one that is damaged,
    // since only a sound packed file has an image to report. In the damaged rows the middle case
    // spoils 40 bytes halfway through the stream, while the adler case spoils just the last byte,
    // so the data inflates and only the checksum is wrong.
    const struct {
        const char* name;
        QByteArray bytes;
        int status;
        const char* kind;
        const char* kindReason;
        QByteArray sent;     // the image the printer would receive from a packed file
        const char* damage;  // the start of the damage line
        const char* notFirmware;
        bool fwrButRaw;  // warned: a raw image under a .fwr name
    } cases[] = {
        {"packed.fwr", packed, 0, "packed", "named .fwr and starts with \"$FWR\"", SentImage(image),
         "", "", false},
        {"header.fwr",
         headerKept,
         6,
         "packed",
         "named .fwr and starts with \"$FWR\"",
         {},
         "the two header bytes after \"$FWR\" are 78 9c, not blanked (00 00)",
         "",
         false},
        {"middle.fwr",
         FwrFromStream(Spoiled(stream, stream.size() / 2, stream.size() / 2 + 40)),
         6,
         "packed",
         "named .fwr and starts with \"$FWR\"",
         {},
         "the packed stream does not inflate: data error",
         "",
         false},
        {"adler.fwr",
         FwrFromStream(Spoiled(stream, stream.size() - 1, stream.size())),
         6,
         "packed",
         "named .fwr and starts with \"$FWR\"",
         {},
         "the packed stream does not inflate: data error",
         "",
         false},
        {"image.bin", image, 0, "raw", "not named .fwr", {}, "", "", false},
        {"image.fwr", image, 0, "raw", "named .fwr without the \"$FWR\" mark", {}, "", "", true},
        {"empty.bin", {}, 6, "raw", "not named .fwr", {}, "", "", false},
        {"notpacked.fwr",
         kWebPage,
         6,
         "raw",
         "named .fwr without the \"$FWR\" mark",
         {},
         "",
         "a web page (HTML)",
         true},
        {"readme.bin",
         "Firmware 05.02.00 for the P2500: see the notes.\n",
         6,
         "raw",
         "not named .fwr",
         {},
         "",
         "text",
         false},
        {"firmware.zip", zip, 6, "raw", "not named .fwr", {}, "", "a zip archive", false},
        {"firmware.bin.gz",
         gzip,
         6,
         "raw",
         "not named .fwr",
         {},
         "",
         "a gzip-compressed file",
         false},
        {"notes.pdf", pdf, 6, "raw", "not named .fwr", {}, "", "a PDF document", false},
        {"label.png", png, 6, "raw", "not named .fwr", {}, "", "a PNG image", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = WriteFile(c.name, c.bytes);
        const Outcome run = Run({"inspect", file, "--json"});
        SCOPED_TRACE(run.err.toStdString());
        EXPECT_EQ(run.status, c.status);
        const QJsonObject json = QJsonDocument::fromJson(run.out).object();
        EXPECT_EQ(json.value("file"), file);
        EXPECT_EQ(json.value("exitStatus"), c.status);
        EXPECT_EQ(json.value("fileBytes").toInteger(), c.bytes.size());
        EXPECT_EQ(json.value("sha256"), Sha256Hex(c.bytes));
        EXPECT_EQ(json.value("kind"), c.kind);
        EXPECT_EQ(json.value("kindReason"), c.kindReason);
        // Without an image the size must read as 0. The hash on the next line is compared with an
        // empty string, which an absent key would not equal, so the document has to carry that key
        // even then.
        EXPECT_EQ(json.value("imageBytes").toInteger(), c.sent.size());
        EXPECT_EQ(json.value("imageSha256"), c.sent.isEmpty() ? QString() : Sha256Hex(c.sent));
        // A packed file's trailer is shown even when its stream is damaged.
        EXPECT_EQ(json.value("trailer"),
                  c.kind == QLatin1String("packed") ? QString::fromLatin1(trailer) : QString());
        EXPECT_TRUE(json.value("damage").toString().startsWith(QLatin1String(c.damage)))
            << json.value("damage").toString().toStdString();
        // The prefix check above passes for any text when the row expects no damage. This one
        // closes that gap: the damage line is empty exactly when the row's is.
        EXPECT_EQ(json.value("damage").toString().isEmpty(), *c.damage == '\0');
        EXPECT_EQ(json.value("notFirmware"), c.notFirmware);
        // A refused file says why in its error, as every command's document does.
        EXPECT_EQ(json.contains("error"), c.status != 0);
        // A success has no error object, so the lookup finds nothing and toInt falls back to the
        // row's own status. With an error object, its status has to match the exit status.
        EXPECT_EQ(json.value("error")["exitStatus"].toInt(c.status), c.status);

        // The list is compared in order, so the warnings are built in the order the program gives
        // them. The web page named .fwr gets two: first that it goes as a raw image, then that it
        // looks like HTML. A damaged packed file gets none, as its trouble is told in the damage
        // line.
        QStringList warnings;
        if (c.bytes.isEmpty())
            warnings.append("The firmware file \"" + file + "\" is empty: the upgrade refuses it.");
        if (c.fwrButRaw)
            warnings.append("The file \"" + file +
                            "\" is named .fwr but is not a packed firmware file: it is sent as "
                            "a raw image.");
        if (*c.notFirmware != '\0')
            warnings.append("The file \"" + file + "\" looks like " + c.notFirmware +
                            ", not firmware.");
        EXPECT_EQ(json.value("warnings").toVariant().toStringList(), warnings);

        // The text says the same in "Name: value" lines, with the same exit status.
        const Outcome text = Run({"inspect", file});
        EXPECT_EQ(text.status, c.status);
        EXPECT_TRUE(text.out.contains("Kind: " + QByteArray(c.kind) + " (" + c.kindReason + ")\n"));
        EXPECT_TRUE(text.out.contains("SHA-256: " + Sha256Hex(c.bytes).toLatin1() + "\n"));
        for (const QString& warning : warnings)
            EXPECT_TRUE(text.out.contains("Warning: " + warning.toUtf8() + "\n"));
    }
}

// The whole of stdout is compared, so an extra, missing or moved line fails the test. A sound
// packed file gives these seven lines, with no damage or warning line among them.
TEST_F(CliProgram, InspectShowsAPackedFileInNameValueLines) {
    const QByteArray image = FirmwareLikeImage(50000, 5);
    // A trailer byte that would drive a terminal is shown as its code.
    const QByteArray packed = FwrFile(image, "PSN 05.02\x1B[2J");
    const QString file = WriteFile("P2500.fwr", packed);
    const Outcome run = Run({"inspect", file});
    EXPECT_EQ(run.status, 0);
    const QByteArray sent = SentImage(image);
    // The trailer line shows "$PSN" and then the body as given. This body itself starts with
    // "PSN", which is why the letters appear twice. The escape byte becomes the four characters
    // \x1b, and the harmless "[2J" behind it stays as it is.
    const QList<QByteArray> lines{
        "File: " + file.toUtf8(),
        "Kind: packed (named .fwr and starts with \"$FWR\")",
        "File size: " + QByteArray::number(packed.size()) + " bytes",
        "SHA-256: " + Sha256Hex(packed).toLatin1(),
        "Image size: " + QByteArray::number(sent.size()) + " bytes",
        "Image SHA-256: " + Sha256Hex(sent).toLatin1(),
        "Trailer: $PSNPSN 05.02\\x1b[2J",
    };
    EXPECT_EQ(run.out, lines.join('\n') + '\n');
    EXPECT_EQ(run.err, "");
}

// Said as the upgrade says it, exit status 6, and nothing waits on a FIFO.
TEST_F(CliProgram, InspectOfAFileThatCannotBeReadSaysWhyInOneLine) {
    const QString fifo = files.filePath("firmware.fwr");
    // Nothing ever opens the other end of this FIFO, so a plain blocking open for reading would
    // hang the run. The refusal has to come from looking at the file's type.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString missing = files.filePath("missing.fwr");
    const struct {
        QString file;
        QByteArray line;
    } cases[] = {
        {fifo, "korvex-firmware: The firmware file \"" + fifo.toUtf8() +
                   "\" is not a regular file: nothing was sent.\n"},
        {missing, "korvex-firmware: Cannot open the firmware file \"" + missing.toUtf8() +
                      "\": No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const Outcome run = Run({"inspect", c.file});
        EXPECT_EQ(run.status, 6);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.line);
        const Outcome json = Run({"inspect", "--json", c.file});
        EXPECT_EQ(json.status, 6);
        EXPECT_EQ(json.err, c.line);
        const QJsonObject object = QJsonDocument::fromJson(json.out).object();
        // sizeof counts the literal's closing zero byte, so 18 less 1 skips the 17 characters of
        // the program's name, colon and space. The JSON message has no line end, so one is added
        // before comparing.
        EXPECT_EQ(object.value("error")["message"].toString().toUtf8() + '\n',
                  c.line.mid(int(sizeof "korvex-firmware: ") - 1));
        EXPECT_EQ(object.value("exitStatus"), 6);
        EXPECT_EQ(object.value("kind"), "");
    }
}

// The tester's web page saved under a .fwr name: refused after its checksum line, before the
// printer is asked anything; --force sends it, and -q never hides a warning.
TEST_F(CliProgram, UpgradeRefusesWhatIsPlainlyNotFirmwareUnlessForced) {
    VirtualUsbPrinter& device = PlugIn();
    const QByteArray path = device.DevicePath();
    const QString file = WriteFile("notpacked.fwr", kWebPage);
    const QByteArray name = file.toUtf8();
    const QByteArray checksum = "Firmware file \"" + name +
                                "\": " + QByteArray::number(kWebPage.size()) + " bytes, SHA-256 " +
                                Sha256Hex(kWebPage).toLatin1() + ".";
    const QByteArray refusal = "The file \"" + name +
                               "\" looks like a web page (HTML), not firmware: nothing was sent. "
                               "--force sends it anyway.";
    const QByteArray notFirmware =
        "The file \"" + name + "\" looks like a web page (HTML), not firmware.";
    const QByteArray fwrButRaw = "The file \"" + name +
                                 "\" is named .fwr but is not a packed firmware file: it is sent "
                                 "as a raw image.";

    const Outcome refused = Run({"upgrade", file});
    EXPECT_EQ(refused.status, 6);
    EXPECT_EQ(refused.log, (QList<QByteArray>{path, checksum, refusal}));
    const Outcome quiet = Run({"-q", "upgrade", file});
    EXPECT_EQ(quiet.status, 6);
    EXPECT_EQ(quiet.err, "korvex-firmware: " + refusal + "\n");
    // With --all the log has no printer path ahead of the checksum, unlike the run on a single
    // printer above.
    const Outcome fleet = Run({"upgrade", "--all", file});
    EXPECT_EQ(fleet.status, 6);
    EXPECT_EQ(fleet.log, (QList<QByteArray>{checksum, refusal}));
    // One check covers all three refused runs: not even a status request reached the printer, and
    // no run left a history record.
    EXPECT_EQ(device.ReceivedCount(), 0);
    EXPECT_EQ(HistoryRecords().size(), 0);

    // Forced: each warning once, as a log line, or on stderr when quiet; the file is sent whole.
    const Outcome forced = Run({"upgrade", "--force", file});
    EXPECT_EQ(forced.status, 0) << forced.err.toStdString();
    // Only the first four lines are pinned. The transfer's own lines follow them and are not
    // compared here.
    EXPECT_EQ(forced.log.mid(0, 4), (QList<QByteArray>{path, checksum, notFirmware, fwrButRaw}));
    EXPECT_EQ(forced.err.count(notFirmware), 1);
    EXPECT_EQ(forced.err.count(fwrButRaw), 1);
    WaitUntilQuiet(device);
    EXPECT_EQ(printer.FirmwareByteCount(), kWebPage.size());
    EXPECT_EQ(printer.FirmwareSha256(),
              QCryptographicHash::hash(kWebPage, QCryptographicHash::Sha256));

    // Without this the first forced transfer would still be counted, and the byte count below
    // would be twice the page's size.
    printer.ClearRecords();
    const Outcome forcedQuietly = Run({"-q", "upgrade", file, "--force"});
    EXPECT_EQ(forcedQuietly.status, 0);
    EXPECT_EQ(forcedQuietly.err, "korvex-firmware: warning: " + notFirmware +
                                     "\n"
                                     "korvex-firmware: warning: " +
                                     fwrButRaw + "\n");
    WaitUntilQuiet(device);
    EXPECT_EQ(printer.FirmwareByteCount(), kWebPage.size());
    // One record for each forced run; the three refusals before them added none.
    EXPECT_EQ(HistoryRecords().size(), 2);

    // --force belongs to upgrade alone.
    const Outcome misplaced = Run({"inspect", "--force", file});
    EXPECT_EQ(misplaced.status, 2);
    EXPECT_TRUE(misplaced.err.contains("inspect has no option --force"))
        << misplaced.err.toStdString();
}

}  // namespace
