/*
 * Lays out rows of text as aligned columns on stdout, measuring all rows before printing the
 * first, and names the kind of a printer interface from its path.
 */
#include "cli/TextTable.h"

#include <algorithm>

#include "cli/Console.h"
#include "usb/UsbIds.h"

void PrintTable(const QList<QStringList>& rows) {
    if (rows.isEmpty())
        return;
    // The last column gets no width. Each row needs at least as many cells as the header, since
    // they are read by index.
    QList<qsizetype> widths(rows.first().size() - 1, 0);
    for (const QStringList& row : rows) {
        for (qsizetype column = 0; column < widths.size(); ++column)
            widths[column] = std::max(widths[column], row[column].size());
    }
    for (const QStringList& row : rows) {
        QString text;
        for (qsizetype column = 0; column < widths.size(); ++column)
            text += row[column].leftJustified(widths[column]) + QStringLiteral("  ");
        PrintResult(text + row.last());
    }
}

QString PrinterKind(const UsbPrinterInfo& printer) {
    if (!IsAcceptedVendorPath(printer.path))
        return QStringLiteral("other-make");
    return IsBootLoaderPath(printer.path) ? QStringLiteral("boot-loader")
                                          : QStringLiteral("printer");
}
