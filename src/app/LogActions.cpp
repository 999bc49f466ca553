#include "app/LogActions.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QListWidget>
#include <QUrl>

#include "app/HandlerGuard.h"
#include "core/Errors.h"
#include "core/FileSave.h"
#include "firmware/UpgradeHistory.h"

namespace {

const QString kSaveDialogName = QStringLiteral("SaveDialog2");

// Most runs never save their log: the dialog is built when it is first asked for.
QFileDialog* SaveDialog(QWidget* window) {
    if (auto* dialog = window->findChild<QFileDialog*>(kSaveDialogName, Qt::FindDirectChildrenOnly))
        return dialog;
    auto* dialog = new QFileDialog(window, QStringLiteral("Save Log"));
    dialog->setObjectName(kSaveDialogName);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOptions(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilters({QStringLiteral("Text File (*.txt)"), QStringLiteral("Any File (*)")});
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->selectFile(QStringLiteral("KorvexLog.txt"));
    return dialog;
}

void SaveLog(QListWidget* log) {
    QFileDialog* dialog = SaveDialog(log->window());
    if (dialog->exec() != QDialog::Accepted)
        return;
    const QString fileName = dialog->selectedFiles().value(0);
    SaveFileNotThroughLink(fileName, LogFileContents(log));
}

// Shows the upgrade history's folder in the desktop's file manager, made first when no upgrade
// has been recorded yet, so that there is something to open.
void OpenHistoryFolder() {
    const QString folder = MakeUpgradeHistoryFolder();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
        throw CommandError(
            QStringLiteral("Cannot open the folder \"%1\": no program to show it was found.")
                .arg(folder));
    }
}

QAction* AddAction(QListWidget* log, const QString& text, const QKeySequence& shortcut) {
    auto* action = new QAction(text, log);
    action->setShortcut(shortcut);
    // Ctrl+C and Ctrl+A belong to the log only while it has the focus; the text boxes keep
    // their own.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    log->addAction(action);
    return action;
}

}  // namespace

QString SelectedLogLines(const QListWidget* log) {
    QStringList lines;
    for (int row = 0; row < log->count(); ++row) {
        if (log->item(row)->isSelected())
            lines.append(log->item(row)->text());
    }
    return lines.join(u'\n');
}

QByteArray LogFileContents(const QListWidget* log) {
    QByteArray contents;
    for (int row = 0; row < log->count(); ++row)
        contents += log->item(row)->text().toUtf8() + "\r\n";
    return contents;
}

void AddLogActions(QListWidget* log) {
    QAction* copy = AddAction(log, QStringLiteral("Copy"), QKeySequence::Copy);
    QObject::connect(copy, &QAction::triggered, log, [log] {
        // With nothing selected the clipboard keeps what it holds.
        if (!log->selectedItems().isEmpty())
            QGuiApplication::clipboard()->setText(SelectedLogLines(log));
    });

    QAction* selectAll = AddAction(log, QStringLiteral("Select All"), QKeySequence::SelectAll);
    QObject::connect(selectAll, &QAction::triggered, log, &QListWidget::selectAll);

    auto* separator = new QAction(log);
    separator->setSeparator(true);
    log->addAction(separator);

    QAction* save = AddAction(log, QStringLiteral("Save Log..."), QKeySequence());
    QObject::connect(save, &QAction::triggered, log,
                     [log] { RunGuarded(log->window(), [log] { SaveLog(log); }); });

    QAction* history =
        AddAction(log, QStringLiteral("Open Upgrade History Folder"), QKeySequence());
    QObject::connect(history, &QAction::triggered, log,
                     [log] { RunGuarded(log->window(), OpenHistoryFolder); });

    log->setContextMenuPolicy(Qt::ActionsContextMenu);
}
