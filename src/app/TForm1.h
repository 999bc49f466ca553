#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/LazyFileDialog.h"
#include "ui_TForm1.h"
#include "usb/PrinterAccess.h"
#include "usb/PrinterContext.h"

class QFileDialog;

// The main window. Its controls come from the form description and are public members named
// as in the design (Button1, ListBox1, ...), so every command reaches them through Form1.
class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    // What happens to a close request; FormClose may change it.
    enum class TCloseAction { Close, KeepOpen };

    // Who holds the printer: nobody, a command of the window (from its click until its handler
    // returns, waits on the printer and dialogs included), or the firmware sender (from its start
    // until it has closed the printer).
    enum class TCommandState { Idle, Command, Transfer };
    TCommandState CommandState() const;

    // `arguments` is the command line, program name first; FormCreate takes index 1. The
    // commands run with `printers` (app/WindowContext), which outlives the window; without it,
    // with the machine's own printers and the default waits.
    explicit TForm1(const QStringList& arguments, QWidget* parent = nullptr);
    TForm1(const QStringList& arguments, const PrinterContext& printers, QWidget* parent = nullptr);
    ~TForm1() override;

    // What the window's commands run with, and their log.
    const PrinterContext& Printers() const { return *printers_; }
    const RunContext& Run() const { return printers_->run; }

    // The wait hook: a command waiting on the printer lets the window repaint and show progress.
    void WaitOnPrinter();

    // Firmware file chooser of Upgrade Firmware, and the file chooser of Save ID to File, each
    // built when first used and kept for the whole run so that it opens where it was last used.
    // (The event log's Save Log... has a chooser of its own, SaveDialog2: see LogActions.h.)
    LazyFileDialog OpenDialog1;
    LazyFileDialog SaveDialog1;

    // Window events.
    void FormCreate(QObject* Sender);
    void FormShow(QObject* Sender);
    void FormDropFiles(QObject* Sender, const QStringList& FileNames);
    void FormClose(QObject* Sender, TCloseAction& CloseAction);

    // Commands of the buttons.
    void Button1Click(QObject* Sender);   // Copy ID
    void Button2Click(QObject* Sender);   // hidden, does nothing
    void Button3Click(QObject* Sender);   // Save ID to File
    void Button4Click(QObject* Sender);   // hidden Upgrade Firmware
    void Button5Click(QObject* Sender);   // Set Language Code
    void Button6Click(QObject* Sender);   // Print Internal Page
    void Button7Click(QObject* Sender);   // Set Sleep Time (min)
    void Button8Click(QObject* Sender);   // hidden Factory Reset
    void Button9Click(QObject* Sender);   // Get Printer ID
    void Button10Click(QObject* Sender);  // Upgrade Firmware
    void Button11Click(QObject* Sender);  // hidden Clear Page Counters
    void Button12Click(QObject* Sender);  // bound to nothing, does nothing

    // For a command about to give the printer to the firmware sender: takes in the input that
    // waited for the command and, when a close request came meanwhile, asks the close question
    // now. False when the technician confirmed closing: the command then ends without sending
    // anything, and the window closes.
    bool TransferMayStart();
    // Hands the window's input that waited while the command talked to the printer to the
    // controls now, while the command still holds the printer and its controls show what they
    // showed when the input was made: a click on a disabled button stays without effect, a
    // printer command gets the busy line, a drop or a close request waits for the command's end.
    void TakeInWaitingInput();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    TForm1(const QStringList& arguments, const PrinterContext* printers, QWidget* parent);
    void SetTextsTheFormCannotHold();
    void TakeTypedTextsAsTheyAre();
    static void SetUpOpenDialog(QFileDialog* dialog);
    static void SetUpSaveDialog(QFileDialog* dialog);
    void BindButtons();
    // Runs a button's handler; `printerCommand`: it talks to the printer, and the window is in
    // the command state until it returns.
    void RunClick(const std::function<void()>& handler, bool printerCommand);
    // What the window does when a command has ended: asks a close question that came meanwhile,
    // then handles the drops and clicks that waited for the end.
    void AfterCommand();
    // Files dropped on the window or on any of its controls.
    void DropFiles(const QStringList& files);

    // The window's own context when it was given none.
    MachinePrinterAccess ownAccess_;
    std::optional<PrinterContext> ownPrinters_;
    const PrinterContext* printers_;
    QStringList arguments_;
    bool shownOnce_ = false;
    bool commandRunning_ = false;
    bool inWaitHook_ = false;
    // A close request came while a command held the printer: it is answered at the command's end,
    // with the question.
    bool closeRequestedDuringCommand_ = false;
    // The technician confirmed closing before the transfer started: the window closes without
    // asking again.
    bool closeConfirmed_ = false;
    // Drops and clicks that came while a command held the printer, in the order they came.
    QList<std::function<void()>> afterCommand_;
};

// The one main window, created at start and alive until the program ends.
extern TForm1* Form1;
