#include "app/TForm1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <utility>

#include "app/BottomDock.h"
#include "app/FileDrops.h"
#include "app/Flash.h"
#include "app/HandlerGuard.h"
#include "app/LogActions.h"
#include "app/LogListView.h"
#include "app/PrinterClaim.h"
#include "app/RestartWatch.h"
#include "app/ScreenPlacement.h"
#include "app/WindowCaption.h"
#include "app/WindowContext.h"
#include "app/WindowState.h"
#include "core/Errors.h"
#include "core/EventLog.h"
#include "core/ProgramVersion.h"
#include "core/RunContext.h"
#include "firmware/FirmwareLoad.h"

TForm1* Form1 = nullptr;

namespace {

// A directory does not count as a firmware file; a link counts when its target is a file.
bool IsExistingFile(const QString& path) {
    return QFileInfo(path).isFile();
}

// Why a firmware argument that is there but is no regular file (a FIFO, a device, a folder) is
// not taken, in the loader's own words; empty for a regular file and for a path that is not there
// at all, which stays unsaid. The loader looks at such a path without opening it, so a FIFO
// without a writer never holds the window.
QString RefusalOfArgument(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || info.isFile() || !info.exists())
        return {};
    try {
        return LoadFirmwareFile(path).refusal;
    } catch (const CommandError&) {
        return {};  // gone since: as silent as a missing file
    }
}

void ShowPendingFile() {
    SetCaptionSuffix(FileCaptionSuffix(PendingFileName));
    // The name as the system's tools and the caption show it, not its bytes one by one.
    Form1->Run().LogText(QStringLiteral("File name: ") + PendingFileName, 0);
}

}  // namespace

TForm1::TForm1(const QStringList& arguments, QWidget* parent)
    : TForm1(arguments, nullptr, parent) {}

TForm1::TForm1(const QStringList& arguments, const PrinterContext& printers, QWidget* parent)
    : TForm1(arguments, &printers, parent) {}

TForm1::TForm1(const QStringList& arguments, const PrinterContext* printers, QWidget* parent)
    : QWidget(parent),
      OpenDialog1(this, &TForm1::SetUpOpenDialog),
      SaveDialog1(this, &TForm1::SetUpSaveDialog),
      printers_(printers != nullptr ? printers
                                    : &ownPrinters_.emplace(WindowPrinterContext(ownAccess_))),
      arguments_(arguments) {
    Form1 = this;
    // The form lists each page's controls in their tab order: the focus follows that order.
    setupUi(this);
    SetTextsTheFormCannotHold();
    TakeTypedTextsAsTheyAre();
    // As designed, not centred: the technician finds the window where it always is, unless
    // that would leave part of it off the screen.
    move(825, 255);
    KeepOnScreenWhenShown(this);
    DockToBottom(TabSheet1, {ProgressBar1, ListBox1, Memo1});
    DockToBottom(TabSheet2, {Memo2});
    AddLogActions(ListBox1);
    RouteFileDropsTo(this, [this](const QStringList& files) { DropFiles(files); });
    BindButtons();
    RunGuarded(this, [this] { FormCreate(this); });
}

TForm1::~TForm1() {
    // A restart watch looks for the printer with this window's context: it ends first.
    RestartWatch::End();
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::SetTextsTheFormCannotHold() {
    // The language codes the technician needs most, as a two-line hint.
    const QString languageHint = QStringLiteral("English - 2\r\nRussian - 9");
    ComboBox1->setToolTip(languageHint);
    Button5->setToolTip(languageHint);
    // What an editable combo box shows before anything is chosen from its items.
    ComboBox1->setEditText(QStringLiteral("Select Language"));
    ComboBox2->setEditText(QStringLiteral("Select Page Number"));
}

void TForm1::TakeTypedTextsAsTheyAre() {
    // The text the technician typed is the text used: inline completion would turn a typed "1"
    // into the item "15" and send 15 minutes. (The form keeps Enter from adding items.)
    for (QComboBox* combo : {ComboBox1, ComboBox2, ComboBox3}) combo->setCompleter(nullptr);
    // The language and page commands send the chosen item's number, and a box changes its choice
    // only on Enter: a code typed over a chosen item would send that item. So each edit chooses
    // the item the text is, character for character (a blank more is another text), or no item,
    // as if none had been chosen.
    for (QComboBox* combo : {ComboBox1, ComboBox2}) {
        QLineEdit* edit = combo->lineEdit();
        connect(edit, &QLineEdit::textEdited, combo, [combo, edit](const QString& typed) {
            const int item = combo->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (item == combo->currentIndex())
                return;
            // Choosing puts the item's text in the box (none: an empty text). The typed text
            // stays, with its cursor and selection, and only the technician's edit is signalled.
            const QSignalBlocker quiet(edit);
            const int cursor = edit->cursorPosition();
            const int anchor =
                cursor == edit->selectionStart() ? edit->selectionEnd() : edit->selectionStart();
            combo->setCurrentIndex(item);
            if (edit->text() == typed)
                return;
            edit->setText(typed);
            if (anchor >= 0)
                edit->setSelection(anchor, cursor - anchor);
            else
                edit->setCursorPosition(cursor);
        });
    }
}

void TForm1::SetUpOpenDialog(QFileDialog* dialog) {
    dialog->setObjectName(QStringLiteral("OpenDialog1"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly |
                       QFileDialog::DontResolveSymlinks);
    dialog->setNameFilters(
        {QStringLiteral("Korvex Firmware (*.fwr *.bin)"), QStringLiteral("Binary File (*)")});
    dialog->selectNameFilter(dialog->nameFilters().constFirst());
}

void TForm1::SetUpSaveDialog(QFileDialog* dialog) {
    // Saving the identity text over an earlier file is routine: no question before replacing.
    dialog->setObjectName(QStringLiteral("SaveDialog1"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    dialog->setDefaultSuffix(QStringLiteral("txt"));
}

void TForm1::BindButtons() {
    enum Talks : bool { Window = false, Printer = true };
    const auto bind = [this](QPushButton* button, void (TForm1::*handler)(QObject*), Talks talks) {
        connect(button, &QPushButton::clicked, this, [this, button, handler, talks] {
            RunClick([this, button, handler] { (this->*handler)(button); }, talks == Printer);
        });
    };
    bind(Button1, &TForm1::Button1Click, Window);
    bind(Button2, &TForm1::Button2Click, Window);
    bind(Button3, &TForm1::Button3Click, Window);
    bind(Button4, &TForm1::Button4Click, Printer);
    bind(Button5, &TForm1::Button5Click, Printer);
    bind(Button6, &TForm1::Button6Click, Printer);
    bind(Button7, &TForm1::Button7Click, Printer);
    bind(Button8, &TForm1::Button8Click, Printer);
    bind(Button9, &TForm1::Button9Click, Printer);
    bind(Button10, &TForm1::Button10Click, Printer);
    bind(Button11, &TForm1::Button11Click, Printer);
}

TForm1::TCommandState TForm1::CommandState() const {
    if (commandRunning_)
        return TCommandState::Command;
    if (Flash::Running())
        return TCommandState::Transfer;
    return TCommandState::Idle;
}

void TForm1::RunClick(const std::function<void()>& handler, bool printerCommand) {
    if (commandRunning_) {
        // Reached the window while a command holds the printer (sent by code or a timer, or taken
        // in at the command's end): it never runs inside that command. A second printer command
        // is refused as at any time the printer is held; anything else runs once it has ended.
        if (printerCommand && PrinterClaimed()) {
            // The running command holds the claim: this one is refused and says so in the log.
            [[maybe_unused]] const PrinterClaim refused(Run());
            return;
        }
        afterCommand_.append(
            [this, handler, printerCommand] { RunClick(handler, printerCommand); });
        return;
    }
    if (!printerCommand) {
        RunGuarded(this, handler);
        return;
    }
    {
        // Set before the handler connects, kept until it has returned.
        const QScopedValueRollback<bool> command(commandRunning_, true);
        RunGuarded(this, handler);
    }
    AfterCommand();
}

void TForm1::AfterCommand() {
    if ((closeConfirmed_ || closeRequestedDuringCommand_) && close()) {
        afterCommand_.clear();
        return;
    }
    const QList<std::function<void()>> waiting = std::exchange(afterCommand_, {});
    for (const std::function<void()>& action : waiting) action();
}

void TForm1::WaitOnPrinter() {
    // Never inside itself: a wait that begins while the window handles its events (a timer's work)
    // does not handle them once more under the first one.
    if (inWaitHook_)
        return;
    const QScopedValueRollback<bool> inHook(inWaitHook_, true);
    // The technician's clicks, keys, drops and close requests wait in the window system's queue
    // until the command takes them in; repaints, timers and the sender's reports go on.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TForm1::TakeInWaitingInput() {
    if (!commandRunning_)
        return;
    QCoreApplication::processEvents();
}

bool TForm1::TransferMayStart() {
    TakeInWaitingInput();
    if (!closeRequestedDuringCommand_)
        return true;
    TCloseAction action = TCloseAction::Close;
    RunGuarded(this, [&] { FormClose(this, action); });
    closeRequestedDuringCommand_ = false;
    if (action == TCloseAction::KeepOpen)
        return true;
    closeConfirmed_ = true;
    return false;
}

void TForm1::FormCreate(QObject* /*Sender*/) {
    ResetCaption();
    const QString firstArgument = arguments_.value(1);
    if (IsExistingFile(firstArgument))
        PendingFileName = firstArgument;
    else if (const QString refusal = RefusalOfArgument(firstArgument); !refusal.isEmpty())
        Run().LogText(refusal, 0);
    PrinterSerial.clear();
}

void TForm1::FormShow(QObject* /*Sender*/) {
    if (!IsExistingFile(PendingFileName))
        return;
    ShowPendingFile();
    // Paint the new caption and log line before anything else happens.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void TForm1::FormDropFiles(QObject* /*Sender*/, const QStringList& FileNames) {
    if (FileNames.isEmpty())
        return;
    // Taken as it is: whether it loads shows only when the upgrade reads it.
    PendingFileName = FileNames.constFirst();
    ShowPendingFile();
}

void TForm1::FormClose(QObject* /*Sender*/, TCloseAction& CloseAction) {
    // Nothing holds the printer, nor did when the request came: the window closes.
    if (CommandState() == TCommandState::Idle && !closeRequestedDuringCommand_ &&
        Button10->isEnabled())
        return;
    QMessageBox question(QMessageBox::Warning, QStringLiteral("Upgrade firmware in progress!"),
                         QStringLiteral("Upgrade firmware in progress! Exit?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    // A stray Enter must not abandon a printer half-way through its firmware.
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes)
        CloseAction = TCloseAction::KeepOpen;
}

void TForm1::Button2Click(QObject* /*Sender*/) {}

void TForm1::Button12Click(QObject* /*Sender*/) {}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    RunGuarded(this, [this] { FormShow(this); });
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (commandRunning_) {
        // Asked when the command ends (an upgrade: before its transfer starts), not inside it.
        closeRequestedDuringCommand_ = true;
        event->ignore();
        return;
    }
    TCloseAction action = TCloseAction::Close;
    if (!closeConfirmed_)
        RunGuarded(this, [&] { FormClose(this, action); });
    closeRequestedDuringCommand_ = false;
    closeConfirmed_ = false;
    if (action == TCloseAction::KeepOpen) {
        event->ignore();
        return;
    }
    // A transfer under way stops between blocks and says how far it got, as on a termination
    // signal: the printer is left with whole blocks, and the technician knows to start again.
    if (Flash::Running())
        Flash::StopForClose();
    event->accept();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QStringList files = LocalFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    DropFiles(files);
}

void TForm1::DropFiles(const QStringList& files) {
    if (commandRunning_) {
        afterCommand_.append([this, files] { DropFiles(files); });
        return;
    }
    RunGuarded(this, [&] { FormDropFiles(this, files); });
}
