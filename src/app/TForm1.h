#pragma once

#include <QStringList>
#include <QWidget>

#include "app/LazyFileDialog.h"
#include "ui_TForm1.h"

class QFileDialog;

// The main window. Its controls come from the form description and are public members named
// as in the design (Button1, ListBox1, ...), so every command reaches them through Form1.
class TForm1 : public QWidget, public Ui::TForm1 {
    Q_OBJECT

public:
    // What happens to a close request; FormClose may change it.
    enum class TCloseAction { Close, KeepOpen };

    // `arguments` is the command line, program name first; FormCreate takes index 1.
    explicit TForm1(const QStringList& arguments, QWidget* parent = nullptr);
    ~TForm1() override;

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

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void SetTextsTheFormCannotHold();
    void TakeTypedTextsAsTheyAre();
    static void SetUpOpenDialog(QFileDialog* dialog);
    static void SetUpSaveDialog(QFileDialog* dialog);
    void BindButtons();
    // Files dropped on the window or on any of its controls.
    void DropFiles(const QStringList& files);

    QStringList arguments_;
    bool shownOnce_ = false;
};

// The one main window, created at start and alive until the program ends.
extern TForm1* Form1;
