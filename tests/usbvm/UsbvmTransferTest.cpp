// Sends firmware images to the kernel's own printer driver with the program's real sender thread
// (Flash, reporting to a main window on the offscreen platform); the printer's side of the USB
// printer gadget (usbvm_image_counter) counts and hashes what arrives.
//
//   usbvm_transfer_test SIZE...
//
// For each size: connect as a command does, hand an image of that size over to the sender, let
// it run to its end (it closes the printer), then connect again, send the query byte and compare
// the printer's answer with the size and SHA-256 of the image sent.
//
// The gadget passes data to its reader only when an 8 KiB request is full or a packet shorter
// than 512 bytes ends it. A 2048-byte block is four full packets and the sender's empty last
// pass sends nothing on this driver, so the tail of an image of whole blocks stays in the gadget
// until the next short packet: here that is the query byte.

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>

#include "ImageCheck.h"
#include "app/ClaimedPrinter.h"
#include "app/Flash.h"
#include "app/TForm1.h"
#include "app/WindowContext.h"
#include "firmware/UpgradeJob.h"
#include "support/LogLines.h"
#include "usb/DeviceIo.h"
#include "usb/PrinterSession.h"

using namespace std::chrono_literals;

namespace {

int failures = 0;

void Check(bool ok, const QByteArray& what, const QByteArray& detail = {}) {
    std::printf("%s %s%s%s\n", ok ? "ok  " : "FAIL", what.constData(), detail.isEmpty() ? "" : ": ",
                detail.constData());
    std::fflush(stdout);
    if (!ok)
        ++failures;
}

// Not all alike, and different for every image of the run.
QByteArray SampleImage(qsizetype size, quint32 seed) {
    QByteArray image(size, Qt::Uninitialized);
    for (char& byte : image) {
        seed = seed * 1664525u + 1013904223u;
        byte = char(seed >> 24);
    }
    return image;
}

QStringList LogMessages() {
    QStringList messages;
    for (int i = 0; i < Form1->ListBox1->count(); ++i)
        messages.append(LogMessage(Form1->ListBox1->item(i)->text()));
    return messages;
}

QByteArray Joined(const QStringList& lines) {
    return lines.join(QStringLiteral(" | ")).toLocal8Bit();
}

// The upgrade command's hand-over to the sender; then the window's thread serves the sender's
// progress updates until it has closed the printer.
void SendWithFlash(std::unique_ptr<ClaimedPrinter> printer, const QByteArray& image) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&loop] {
        if (!Flash::Running())
            loop.quit();
    });
    const PrinterContext& context = printer->session.Context();
    Flash::Start(std::move(printer), UpgradeJob::OfImage(context, image));
    check.start(10);
    loop.exec();
}

void CheckTransfer(qsizetype size, quint32 seed) {
    const QByteArray name = "image of " + QByteArray::number(size) + " bytes";
    Form1->ListBox1->clear();
    auto printer = std::make_unique<ClaimedPrinter>();
    if (!printer->Open()) {
        Check(false, name + ": the printer connects", Joined(LogMessages()));
        return;
    }
    const QString path = LogMessages().value(0);
    const QByteArray image = SampleImage(size, seed);
    SendWithFlash(std::move(printer), image);
    const QStringList expectedLog{path, "Sending data has started.", "Sending data is completed.",
                                  "Wait for the device to reboot!"};
    Check(LogMessages() == expectedLog, name + ": the sender reports completion",
          Joined(LogMessages()));

    // The driver refuses a second open: opening again also shows that the sender closed it.
    PrinterFailure failure;
    const std::unique_ptr<PrinterLink> link =
        OpenMachineDevice(path.toLocal8Bit(), Form1->Run(), failure);
    Check(link != nullptr, name + ": the printer opens again after the sender",
          failure.text.toLocal8Bit());
    if (!link)
        return;
    WriteDevice(*link, QByteArray(1, kImageQuery));
    QByteArray answer(1024, '\0');
    answer.truncate(ReadDevice(*link, answer.data(), int(answer.size())));
    Check(answer == ImageSummary(image), name + ": arrives whole at the printer",
          answer.isEmpty() ? "no answer (" + link->Failure().text.toLocal8Bit() + ")" : answer);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SIZE...\n", argv[0]);
        return 2;
    }
    // Emulated hardware is slow: give the printer's answer more time than a real one needs.
    MachinePrinterAccess machine;
    const PrinterContext printers = WindowPrinterContext(machine, {10s, kWriteWait});
    TForm1 window({QCoreApplication::applicationFilePath()}, printers);
    window.show();
    for (int i = 1; i < argc; ++i) CheckTransfer(QByteArray(argv[i]).toLongLong(), quint32(i));
    return failures == 0 ? 0 : 1;
}
