#include "app/TForm1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "app/BottomDock.h"
#include "app/FileDrops.h"
#include "app/HandlerGuard.h"
#include "app/LogActions.h"
#include "app/LogListView.h"
#include "app/ScreenPlacement.h"
#include "app/WindowCaption.h"
#include "core/Errors.h"
#include "core/EventLog.h"
#include "core/SharedState.h"
#include "core/WaitHook.h"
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
    AddLog("File name: " + QFile::encodeName(PendingFileName), 0);
}

}  // namespace

TForm1::TForm1(const QStringList& arguments, QWidget* parent)
    : QWidget(parent),
      OpenDialog1(this, &TForm1::SetUpOpenDialog),
      SaveDialog1(this, &TForm1::SetUpSaveDialog),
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
    SetLogSink([this](const QString& line) { ShowLogLine(ListBox1, line); });
    SetWaitHook([] { QCoreApplication::processEvents(); });  // waits on the printer stay live
    RunGuarded(this, [this] { FormCreate(this); });
}

TForm1::~TForm1() {
    SetLogSink(nullptr);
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
    const auto bind = [this](QPushButton* button, void (TForm1::*handler)(QObject*)) {
        connect(button, &QPushButton::clicked, this,
                [this, button, handler] { RunGuarded(this, [&] { (this->*handler)(button); }); });
    };
    bind(Button1, &TForm1::Button1Click);
    bind(Button2, &TForm1::Button2Click);
    bind(Button3, &TForm1::Button3Click);
    bind(Button4, &TForm1::Button4Click);
    bind(Button5, &TForm1::Button5Click);
    bind(Button6, &TForm1::Button6Click);
    bind(Button7, &TForm1::Button7Click);
    bind(Button8, &TForm1::Button8Click);
    bind(Button9, &TForm1::Button9Click);
    bind(Button10, &TForm1::Button10Click);
    bind(Button11, &TForm1::Button11Click);
}

void TForm1::FormCreate(QObject* /*Sender*/) {
    ResetCaption();
    const QString firstArgument = arguments_.value(1);
    if (IsExistingFile(firstArgument))
        PendingFileName = firstArgument;
    else if (const QString refusal = RefusalOfArgument(firstArgument); !refusal.isEmpty())
        AddLogText(refusal, 0);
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
    // Button10 is disabled exactly while Get Printer ID or a firmware transfer runs.
    if (Button10->isEnabled())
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
    TCloseAction action = TCloseAction::Close;
    RunGuarded(this, [&] { FormClose(this, action); });
    if (action == TCloseAction::Close) {
        event->accept();
    } else {
        event->ignore();
    }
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
    RunGuarded(this, [&] { FormDropFiles(this, files); });
}
