// list: the USB printer interfaces discovery finds, without opening any, and for a printer
// without a printer node what stands in the way.

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ExitCodes.h"
#include "cli/TextTable.h"
#include "core/VisibleText.h"
#include "usb/Discovery.h"

namespace {

QJsonObject JsonOf(const UsbPrinterInfo& printer) {
    return QJsonObject{
        {QStringLiteral("path"), QFile::decodeName(printer.node)},
        {QStringLiteral("vendorId"), QString::fromLatin1(printer.vendorId)},
        {QStringLiteral("productId"), QString::fromLatin1(printer.productId)},
        {QStringLiteral("serial"), QString::fromUtf8(printer.serial)},
        {QStringLiteral("product"), QString::fromUtf8(printer.product)},
        {QStringLiteral("kind"), PrinterKind(printer)},
        {QStringLiteral("state"), StateName(printer.state)},
    };
}

// One row per printer under a header; the product text, which may hold blanks, last. The USB
// texts are the device's own: control characters in them are shown escaped, so that a device
// cannot forge a row or drive the terminal.
void PrintPrinters(const QList<UsbPrinterInfo>& printers) {
    QList<QStringList> rows{{QStringLiteral("PATH"), QStringLiteral("ID"), QStringLiteral("SERIAL"),
                             QStringLiteral("KIND"), QStringLiteral("STATE"),
                             QStringLiteral("PRODUCT")}};
    for (const UsbPrinterInfo& printer : printers) {
        const auto orDash = [](const QByteArray& text) {
            return text.isEmpty() ? QStringLiteral("-") : VisibleText(QString::fromUtf8(text));
        };
        rows.append({VisibleText(QFile::decodeName(printer.node)),
                     QString::fromLatin1(printer.vendorId + ':' + printer.productId),
                     orDash(printer.serial), PrinterKind(printer), StateName(printer.state),
                     orDash(printer.product)});
    }
    PrintTable(rows);
}

}  // namespace

int RunList(const CommandLine& line, const PrinterContext& context) {
    const QList<UsbPrinterInfo> printers = FindUsbPrinterInfos(context.access);
    if (line.json) {
        QJsonArray array;
        for (const UsbPrinterInfo& printer : printers) array.append(JsonOf(printer));
        PrintJson(array);
    } else if (!printers.isEmpty()) {
        PrintPrinters(printers);
    }
    if (printers.isEmpty()) {
        PrintError(QStringLiteral("no USB printer found"));
        return kExitNoPrinter;
    }
    return kExitSuccess;
}
