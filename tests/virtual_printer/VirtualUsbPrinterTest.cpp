#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>
#include <chrono>

#include "acl/AclCommand.h"
#include "acl/AclRequest.h"
#include "virtual_printer/AclPrinter.h"
#include "virtual_printer/FakeUsbTree.h"
#include "virtual_printer/VirtualUsbPrinter.h"

using namespace std::chrono_literals;

namespace {

// Writes `bytes` to the printer's node in 2048-byte blocks, as the firmware sender does.
void WriteInBlocks(const QString& node, const QByteArray& bytes) {
    const int fd = open(QFile::encodeName(node).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (qsizetype at = 0; at < bytes.size(); at += 2048) {
        const size_t n = size_t(std::min<qsizetype>(2048, bytes.size() - at));
        ASSERT_EQ(write(fd, bytes.constData() + at, n), ssize_t(n));
    }
    close(fd);
}

// An image of a few MiB that no block repeats, ending off a block boundary.
QByteArray Image() {
    QByteArray image(3 * 1024 * 1024 + 1000, Qt::Uninitialized);
    quint32 state = 7;
    for (char& byte : image) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return image;
}

// The demo printer takes whole firmware images in: it must tell their size and SHA-256 without
// holding on to them, while a test that compares bytes can still ask for them.
TEST(VirtualUsbPrinter, CountsAndHashesFirmwareAndKeepsTheBytesOnlyWhenAsked) {
    const QByteArray request =
        BuildAclDataRequest(AclCode(AclCommand::MemoryBlock), QByteArray(12, '\0'), 12);
    const QByteArray image = Image();
    for (const auto received :
         {VirtualUsbPrinter::ReceivedBytes::Counted, VirtualUsbPrinter::ReceivedBytes::Kept}) {
        const bool kept = received == VirtualUsbPrinter::ReceivedBytes::Kept;
        SCOPED_TRACE(kept ? "kept" : "counted");
        FakeUsbTree tree;
        AclPrinter printer;
        VirtualUsbPrinter device(tree, FakeUsbPrinter{}, printer, received);
        ASSERT_TRUE(device.Error().isEmpty()) << device.Error().toStdString();

        // A request first, so that the firmware has to be told apart from it.
        WriteInBlocks(tree.NodePath(0), request + image);
        ASSERT_TRUE(device.WaitForReceived(request.size() + image.size(), 20s));

        EXPECT_EQ(device.ReceivedCount(), request.size() + image.size());
        EXPECT_EQ(printer.Requests().size(), 1);
        EXPECT_EQ(printer.FirmwareByteCount(), image.size());
        EXPECT_EQ(printer.FirmwareSha256(),
                  QCryptographicHash::hash(image, QCryptographicHash::Sha256));
        EXPECT_EQ(device.Received().size(), kept ? request.size() + image.size() : 0);
        if (kept) {
            EXPECT_TRUE(device.Received() == request + image);
        }
    }
}

// The end of a demo run counts what the program wrote last: the wait must cover whatever the
// terminal still buffers the moment the program is done, and end at once when nothing was written.
TEST(VirtualUsbPrinter, WaitsUntilEverythingTheHostWroteIsTakenIn) {
    const QByteArray image = Image();
    for (const bool fill : {false, true}) {
        SCOPED_TRACE(fill ? "terminal full" : "nothing written");
        FakeUsbTree tree;
        AclPrinter printer;
        VirtualUsbPrinter device(tree, FakeUsbPrinter{}, printer);
        ASSERT_TRUE(device.Error().isEmpty()) << device.Error().toStdString();
        // Stalled, the printer leaves all of it in the terminal until the wait: the host writes
        // until the terminal takes no more.
        device.SetStalled(true);
        const int fd = open(QFile::encodeName(tree.NodePath(0)).constData(),
                            O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        qsizetype written = 0;
        while (fill && written + 2048 <= image.size()) {
            const ssize_t n = write(fd, image.constData() + written, 2048);
            if (n <= 0)
                break;
            written += n;
        }
        close(fd);
        EXPECT_EQ(written > 0, fill);
        device.SetStalled(false);
        ASSERT_TRUE(device.WaitForAllWritten(20s));
        EXPECT_EQ(device.ReceivedCount(), written);
    }
}

}  // namespace
