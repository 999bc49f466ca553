/*
 * LoadFirmwareFile is run against real files, links, FIFOs and kernel files, so these tests need a
 * Unix system with /dev, /proc and /sys. A load ends in one of three ways: an image with an empty
 * refusal, a null image with a refusal text, or a CommandError when the file cannot be opened. The
 * fixture's helpers create an entry in a temporary folder and return its path, which goes straight
 * into a test's table.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "core/Errors.h"
#include "firmware/FirmwareLoad.h"
#include "support/FwrSamples.h"

using namespace fwr_samples;

namespace {

// Builds the whole message around the path as the caller gave it, so for a link the link is named
// and not its target. Both values go into one arg call, which keeps a "%2" inside a path from
// being replaced.
QString Refusal(const QString& file, const char* reason) {
    return QStringLiteral("The firmware file \"%1\" %2: nothing was sent.")
        .arg(file, QLatin1String(reason));
}

class LoadFirmwareFileTest : public ::testing::Test {
protected:
    QString Sample(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        WriteSampleFile(path, bytes);
        return path;
    }

    // The target need not exist, which the dangling link below relies on. A name can be used once
    // per test, as linking over an existing entry fails.
    QString Link(const QString& name, const QString& target) {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(QFile::link(target, path)) << path.toStdString();
        return path;
    }

    QString Fifo(const QString& name) {
        const QString path = dir_.filePath(name);
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << std::strerror(errno);
        return path;
    }

    // Made anew for each test and deleted with its contents afterwards.
    QTemporaryDir dir_;
};

// The packed row expects the packed bytes back: loading does not unpack, whatever the extension.
TEST_F(LoadFirmwareFileTest, ReadsARegularFileWholeAlsoThroughALink) {
    const QByteArray firmware = FirmwareLikeImage(300 * 1024, 5);
    const QString file = Sample("image.bin", firmware);
    const struct {
        const char* what;
        QString path;
        QByteArray bytes;
    } cases[] = {
        {"firmware file", file, firmware},
        {"link to it", Link("link.bin", file), firmware},
        {"one byte", Sample("one.bin", QByteArray(1, '\0')), QByteArray(1, '\0')},
        {"packed file", Sample("image.fwr", FwrFile(firmware)), FwrFile(firmware)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FirmwareFileLoad loaded = LoadFirmwareFile(c.path);
        // Has to stop the test on null, because the next lines dereference the image.
        ASSERT_NE(loaded.image, nullptr) << loaded.refusal.toStdString();
        EXPECT_TRUE(loaded.image->bytes == c.bytes);
        EXPECT_EQ(loaded.image->position, 0);
        EXPECT_TRUE(loaded.refusal.isEmpty());
    }
}

TEST_F(LoadFirmwareFileTest, RefusesWhatIsNoFirmwareFileWithoutReadingIt) {
    // A FIFO with bytes waiting in it: refused at once, and the bytes are still there after.
    const QString fifo = Fifo("firmware.fwr");
    // Opening for both directions keeps the FIFO alive with its bytes and does not wait for a
    // second process. Without blocking, the read at the end fails instead of hanging if the loader
    // has emptied it.
    const int fifoEnd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(fifoEnd, 0) << std::strerror(errno);
    ASSERT_EQ(::write(fifoEnd, "firmware", 8), 8);

    // Just over the limit, without a byte of it on the disk.
    const QString huge = dir_.filePath("huge.bin");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Resizing sets the size without writing data, which leaves a sparse file one byte over
        // the limit.
        ASSERT_TRUE(file.resize(kMaxFirmwareFileSize + 1));
    }
    const char* notRegular = "is not a regular file";
    const struct {
        const char* what;
        QString path;
        const char* reason;
    } cases[] = {
        {"FIFO", fifo, notRegular},
        {"link to a FIFO", Link("fifo-link.fwr", fifo), notRegular},
        {"character device", QStringLiteral("/dev/zero"), notRegular},
        {"directory", dir_.path(), notRegular},
        {"empty file", Sample("empty.fwr", {}), "is empty"},
        {"larger than the limit", huge, "is larger than 512 MiB, more than any printer firmware"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FirmwareFileLoad loaded = LoadFirmwareFile(c.path);
        EXPECT_EQ(loaded.image, nullptr);
        EXPECT_EQ(loaded.refusal, Refusal(c.path, c.reason));
    }

    // Zeroed and longer than the eight bytes expected, so the text is terminated for the string
    // comparison.
    char waiting[16] = {};
    EXPECT_EQ(::read(fifoEnd, waiting, sizeof waiting), 8);
    EXPECT_STREQ(waiting, "firmware");
    ::close(fifoEnd);
}

// Kernel files that state a size other than what they give stand in for a file written to or
// cut short while it is read: the size taken before reading no longer holds.
TEST_F(LoadFirmwareFileTest, RefusesAFileThatDoesNotGiveTheSizeItHad) {
    // The first row also separates this case from an empty file: a stated size of 0 must not be
    // refused as "is empty" while there is something to read.
    const struct {
        const char* what;
        const char* path;
    } cases[] = {
        {"grew: a size of 0 with lines to read", "/proc/self/status"},
        {"shrank: a size of a page with a few bytes to read", "/sys/devices/system/cpu/online"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = QString::fromLatin1(c.path);
        // A missing file would make the load throw and end the test, so it is recorded as a
        // failure and the other row still runs.
        if (!QFileInfo(path).isFile()) {
            ADD_FAILURE() << c.path << " is missing: no proc or sys file system here";
            continue;
        }
        const FirmwareFileLoad loaded = LoadFirmwareFile(path);
        EXPECT_EQ(loaded.image, nullptr);
        EXPECT_EQ(loaded.refusal, Refusal(path, "changed while it was being read"));
    }
}

TEST_F(LoadFirmwareFileTest, AFileThatCannotBeOpenedEndsTheCommandWithTheSystemsReason) {
    const QString file = Sample("image.bin", "image");
    // The dangling link exists itself, but opening follows it to a missing target, hence ENOENT.
    // In the last row a regular file stands where a folder is needed, which the system reports as
    // ENOTDIR.
    const struct {
        const char* what;
        QString path;
        int error;
    } cases[] = {
        {"missing file", dir_.filePath("missing.fwr"), ENOENT},
        {"link to nothing", Link("dangling.fwr", dir_.filePath("gone.fwr")), ENOENT},
        {"a file taken for a folder", file + QStringLiteral("/image.fwr"), ENOTDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            LoadFirmwareFile(c.path);
            ADD_FAILURE() << "no error";
        } catch (const CommandError& error) {
            // The expected reason is built from the error number, so the comparison holds in
            // whatever language the system words it.
            EXPECT_EQ(error.Text(),
                      QStringLiteral("Cannot open the firmware file \"%1\": %2")
                          .arg(c.path, QString::fromLocal8Bit(std::strerror(c.error))));
        }
    }
}

}  // namespace
