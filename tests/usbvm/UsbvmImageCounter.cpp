// The printer's side of the firmware transfer check, on the USB printer gadget: splits what the
// host sends into images of the given sizes, hashes each one and, when the host sends the query
// byte after an image, answers its size and SHA-256 (see ImageCheck.h).
//
//   usbvm_image_counter SIZE...
//
// The answer waits for the query because the kernel's printer driver takes in whatever the
// printer sends while the node is open and drops it on close: an answer sent as soon as the
// image was complete would be lost when the sender closes the printer.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QList>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "ImageCheck.h"
#include "virtual_printer/DeviceSide.h"

using namespace std::chrono_literals;

namespace {

class ImageCounter : public PrinterBehaviour {
public:
    explicit ImageCounter(QList<qsizetype> sizes) : sizes_(std::move(sizes)) {}

    QList<QByteArray> OnHostBytes(const QByteArray& bytes) override {
        QList<QByteArray> answers;
        qsizetype at = 0;
        while (at < bytes.size()) {
            if (!summary_.isEmpty() || sizes_.isEmpty()) {
                // Between images only the query may come; anything else is a byte too many,
                // such as a block sent twice.
                if (bytes[at] == kImageQuery && !summary_.isEmpty()) {
                    answers.append(stray_ == 0 ? summary_
                                               : summary_ + ", then " + QByteArray::number(stray_) +
                                                     " unexpected bytes");
                    summary_.clear();
                    stray_ = 0;
                } else {
                    ++stray_;
                }
                ++at;
                continue;
            }
            const qsizetype take = std::min(bytes.size() - at, sizes_.front() - count_);
            hash_.addData(QByteArrayView(bytes).sliced(at, take));
            count_ += take;
            at += take;
            if (count_ == sizes_.front()) {
                summary_ = ImageSummary(count_, hash_.result());
                hash_.reset();
                count_ = 0;
                sizes_.removeFirst();
                ++complete_;
            }
        }
        return answers;
    }

    QByteArray State() const {
        return QByteArray::number(complete_) + " images complete, " + QByteArray::number(count_) +
               " bytes of the next, " + QByteArray::number(stray_) + " unexpected";
    }

private:
    QList<qsizetype> sizes_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    qsizetype count_ = 0;
    QByteArray summary_;  // of the last complete image, until the host asks
    qsizetype stray_ = 0;
    int complete_ = 0;
};

std::atomic_bool terminated = false;

}  // namespace

int main(int argc, char** argv) {
    QList<qsizetype> sizes;
    for (int i = 1; i < argc; ++i) sizes.append(QByteArray(argv[i]).toLongLong());
    if (sizes.isEmpty()) {
        std::fprintf(stderr, "usage: %s SIZE...\n", argv[0]);
        return 2;
    }
    const int fd = open("/dev/g_printer0", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        perror("/dev/g_printer0");
        return 1;
    }
    signal(SIGTERM, [](int) { terminated = true; });
    ImageCounter counter(sizes);
    DeviceSide device(fd, -1, counter);
    device.Start();
    while (!terminated && !device.LinkLost()) std::this_thread::sleep_for(100ms);
    device.Stop();
    std::printf("printer: %lld bytes received, %s\n",
                static_cast<long long>(device.ReceivedCount()), counter.State().constData());
    close(fd);
    return 0;
}
