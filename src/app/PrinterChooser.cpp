/*
 * Settles which printer path a window command works with and, when several fit, lets the
 * technician pick it in a modal dialog. The answer has three forms: a path, an empty array that
 * leaves the pick to the caller, or nullopt for a cancelled dialog. The pick is kept in variables
 * shared with other code, next to the list of paths it was made from, so a later command can tell
 * whether it still holds.
 */
#include "app/PrinterChooser.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/TForm1.h"
#include "app/WindowState.h"
#include "core/ProgramVersion.h"
#include "core/RunContext.h"
#include "usb/UsbIds.h"

std::optional<QByteArray> WindowPrinterChoice(QWidget* parent) {
    // A fixed printer is returned before the search, so no device is looked up and no dialog can
    // open.
    if (PrinterFixed)
        return ChosenPrinter;
    QList<UsbPrinterInfo> ours;
    for (const UsbPrinterInfo& printer : FindUsbPrinterInfos(Form1->Printers().access)) {
        if (IsAcceptedVendorPath(printer.path))
            ours.append(printer);
    }
    if (ours.size() < 2)
        return QByteArray();
    QList<QByteArray> paths;
    for (const UsbPrinterInfo& printer : ours) paths.append(printer.path);
    // The lists compare in order as well as content: the same two printers found the other way
    // round ask again.
    if (paths == ChosenAmong && !ChosenPrinter.isEmpty())
        return ChosenPrinter;
    const std::optional<QByteArray> chosen = AskWhichPrinter(parent, ours);
    // A cancel leaves the earlier choice and its list untouched, so the next command with this set
    // asks again.
    if (!chosen) {
        Form1->Run().LogText(QStringLiteral("No printer was chosen: nothing was done."), 0);
        return std::nullopt;
    }
    ChosenPrinter = *chosen;
    ChosenAmong = paths;
    return ChosenPrinter;
}

std::optional<QByteArray> AskWhichPrinter(QWidget* parent, const QList<UsbPrinterInfo>& printers) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("PrinterChooser"));
    dialog.setWindowTitle(QString::fromLatin1(kApplicationTitle));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(
        QStringLiteral("Several printers are connected. Which one do the commands work with?"),
        &dialog));
    auto* list = new QTreeWidget(&dialog);
    list->setObjectName(QStringLiteral("Printers"));
    list->setRootIsDecorated(false);
    list->setHeaderLabels({QStringLiteral("Device"), QStringLiteral("Serial number"),
                           QStringLiteral("Product"), QStringLiteral("State")});
    for (const UsbPrinterInfo& printer : printers) {
        // USB strings are UTF-8 as the kernel shows them.
        auto* row = new QTreeWidgetItem(
            list, {QString::fromUtf8(printer.node), QString::fromUtf8(printer.serial),
                   QString::fromUtf8(printer.product), StateName(printer.state)});
        // The path is stored unseen on the row, because the columns show the node instead; the
        // accepted row hands it back below.
        row->setData(0, Qt::UserRole, printer.path);
    }
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->setCurrentItem(list->topLevelItem(0));
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    // An empty list has no current row, so OK then counts as a cancel.
    if (dialog.exec() != QDialog::Accepted || list->currentItem() == nullptr)
        return std::nullopt;
    return list->currentItem()->data(0, Qt::UserRole).toByteArray();
}
