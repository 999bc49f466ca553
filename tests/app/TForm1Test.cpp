/*
 * Exercises the TForm1 main window by building it in the test process and driving it through
 * calls, Qt events and answered dialogs. Tables hold the expected layout and command lines, and
 * the tests walk them against a live window. A firmware name given on the command line or by a
 * drop is followed into PendingFileName, the window caption and the event log list.
 * PendingFileName, PrinterSerial and Form1 live outside the window, so the fixture gives a test a
 * fresh start. Objects that answer a modal dialog have to exist before the call that opens it,
 * because that call blocks until the dialog closes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <memory>
#include <thread>

#include "app/HandlerGuard.h"
#include "app/TForm1.h"
#include "app/WindowCaption.h"
#include "app/WindowContext.h"
#include "app/WindowState.h"
#include "core/Errors.h"
#include "core/EventLog.h"
#include "core/ProgramVersion.h"
#include "support/NextModalDialog.h"
#include "support/QtPrinters.h"
#include "support/WindowStateReset.h"

namespace {

// The bare caption. Once a firmware file is shown as pending, the tests expect this text plus a
// space and the file's name in square brackets, for example " [first.bin]".
const QString kTitle = QString::fromLatin1(kApplicationTitle);

// The shared state outlives each window; every test starts as the program does.
class WindowTest : public ::testing::Test {
protected:
    // Runs before the test body; a failed ASSERT here makes GoogleTest skip that body, so no test
    // works with a missing folder. The serial is deliberately not empty: a check that the
    // constructor empties it would otherwise pass without the constructor doing anything.
    void SetUp() override {
        ASSERT_TRUE(files.isValid());
        PrinterSerial = "left over";  // a new window forgets the serial of an earlier one
    }

    // Creates a small file in the temporary folder and returns its full path. The QFile closes on
    // return, so the content is on disk before the caller uses the name. EXPECT is used because
    // GoogleTest's ASSERT macros work only in functions returning void.
    QString MakeFile(const QString& name) {
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("$FWR");
        return file.fileName();
    }

    // Waits until the window system has exposed the window, since sizes and positions are reliable
    // only then. A failed wait ends this helper but not the calling test, which goes on with the
    // failure recorded.
    static void Show(TForm1& form) {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    static QStringList LogLines(const TForm1& form) {
        QStringList lines;
        for (int row = 0; row < form.ListBox1->count(); ++row)
            lines.append(form.ListBox1->item(row)->text());
        return lines;
    }

    // Qt gives the selected indexes in no promised order, so the rows are sorted to let tests
    // compare them with a plain list.
    static QList<int> SelectedRows(const TForm1& form) {
        QList<int> rows;
        for (const QModelIndex& index : form.ListBox1->selectionModel()->selectedIndexes())
            rows.append(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // GoogleTest builds a new fixture object per test, so the folder starts empty for each one and
    // is removed with its content afterwards.
    QTemporaryDir files;
    WindowStateReset sharedState;
};

// --- Layout ------------------------------------------------------------------------------------

struct ControlDesign {
    // The Qt object name, by which findChild looks the control up; renaming an object in the form
    // without changing it here fails the lookup.
    const char* name;
    const char* kind;
    const char* page;
    // Position and size in the coordinates of the page, taken at the designed page height. For
    // bottom-docked rows the left edge and width are not compared as written, because
    // ExpectedGeometry puts in 0 and the page's width.
    QRect geometry;
    // Compared with what TextOf returns, so for a combo box it is the text shown in its edit
    // field, and for a list an empty string means no lines.
    const char* text;
    bool enabled;
    bool visible;
    // Counts within one page only: both pages start again at 0, so values from different pages
    // must not be compared.
    int tabOrder;
    bool dockedToBottom;
};

// The rows follow no tab order; the tab order test sorts them. Docked rows have to stack without
// gaps down to the page's bottom: on TabSheet1 the memo ends at 60 + 192 = 252, the list at 252 +
// 190 = 442 and the progress bar at 442 + 20 = 462.
const ControlDesign kControls[] = {
    {"Button9",
     "QPushButton",
     "TabSheet1",
     {8, 16, 113, 25},
     "Get Printer ID",
     true,
     true,
     7,
     false},
    {"Button1", "QPushButton", "TabSheet1", {136, 16, 113, 25}, "Copy ID", false, true, 1, false},
    {"Button3",
     "QPushButton",
     "TabSheet1",
     {264, 16, 115, 25},
     "Save ID to File",
     false,
     true,
     0,
     false},
    {"Button10",
     "QPushButton",
     "TabSheet1",
     {432, 16, 119, 25},
     "Upgrade Firmware",
     true,
     true,
     8,
     false},
    {"Button4",
     "QPushButton",
     "TabSheet1",
     {248, -8, 24, 25},
     "Upgrade Firmware",
     false,
     false,
     2,
     false},
    {"Button2",
     "QPushButton",
     "TabSheet1",
     {368, 360, 24, 25},
     "Get Printer ID",
     false,
     false,
     5,
     false},
    {"Memo1", "QPlainTextEdit", "TabSheet1", {0, 60, 565, 192}, "", true, true, 6, true},
    {"ListBox1", "QListWidget", "TabSheet1", {0, 252, 565, 190}, "", true, true, 4, true},
    {"ProgressBar1", "QProgressBar", "TabSheet1", {0, 442, 565, 20}, "", true, true, 3, true},
    {"ComboBox1",
     "QComboBox",
     "TabSheet2",
     {16, 16, 184, 23},
     "Select Language",
     true,
     true,
     0,
     false},
    {"Button5",
     "QPushButton",
     "TabSheet2",
     {216, 16, 136, 25},
     "Set Language Code",
     true,
     true,
     1,
     false},
    {"ComboBox2",
     "QComboBox",
     "TabSheet2",
     {16, 56, 184, 23},
     "Select Page Number",
     true,
     true,
     2,
     false},
    {"Button6",
     "QPushButton",
     "TabSheet2",
     {216, 54, 136, 25},
     "Print Internal Page",
     true,
     true,
     3,
     false},
    {"ComboBox3", "QComboBox", "TabSheet2", {16, 96, 184, 23}, "5", true, true, 6, false},
    {"Button7",
     "QPushButton",
     "TabSheet2",
     {216, 91, 136, 25},
     "Set Sleep Time (min)",
     true,
     true,
     5,
     false},
    {"Button8",
     "QPushButton",
     "TabSheet2",
     {416, 16, 136, 25},
     "Factory Reset",
     false,
     false,
     7,
     false},
    {"Button11",
     "QPushButton",
     "TabSheet2",
     {416, 56, 136, 25},
     "Clear Page Counters",
     false,
     false,
     8,
     false},
    {"Memo2", "QPlainTextEdit", "TabSheet2", {0, 352, 565, 110}, "", true, true, 4, true},
};

// The page height that the docked rows' tops were measured against. Both stacks end here: 442 + 20
// on the first page, 352 + 110 on the second.
constexpr int kDesignPageHeight = 462;

// Brings the different text getters under one comparison. A control of another type, such as the
// progress bar, gives a null string, which Qt compares as equal to the designed "".
QString TextOf(const QWidget* control) {
    if (auto* button = qobject_cast<const QPushButton*>(control))
        return button->text();
    if (auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentText();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(control))
        return memo->toPlainText();
    // A list has no single text, so an empty one matches the designed "" while one with rows
    // returns a marker that makes the comparison fail. That way the layout test also proves that
    // the log starts empty.
    if (auto* list = qobject_cast<const QListWidget*>(control))
        return list->count() == 0 ? QString() : QStringLiteral("(lines)");
    return QString();
}

// Bottom-docked controls keep their distance from the page's bottom edge and its full width,
// whatever page size the style gives; the others sit exactly where designed.
QRect ExpectedGeometry(const ControlDesign& design, const QWidget* page) {
    if (!design.dockedToBottom)
        return design.geometry;
    // The distance from the control's top to the page's bottom stays fixed. ListBox1 gives 462 -
    // 252 = 210, so on a page 450 high its top is expected at 450 - 210 = 240, with its height
    // still 190.
    const int fromBottom = kDesignPageHeight - design.geometry.top();
    return QRect(0, page->height() - fromBottom, page->width(), design.geometry.height());
}

// Compares a shown window with the design table, first the frame and tabs, then row by row, then
// the properties the table has no column for.
TEST_F(WindowTest, EveryControlIsAsDesigned) {
    TForm1 form({"KorvexFirmwareUpgrade"});
    Show(form);
    EXPECT_EQ(form.pos(), QPoint(825, 255));
    EXPECT_EQ(form.size(), QSize(573, 490));
    EXPECT_TRUE(form.acceptDrops());
    EXPECT_EQ(form.PageControl1->geometry(), QRect(0, 0, 573, 490));
    EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet1);
    ASSERT_EQ(form.PageControl1->count(), 2);
    EXPECT_EQ(form.PageControl1->tabText(0), "Firmware Upgrade");
    EXPECT_EQ(form.PageControl1->tabText(1), "Printer Settings");

    for (const ControlDesign& design : kControls) {
        SCOPED_TRACE(design.name);
        auto* control = form.findChild<QWidget*>(design.name);
        ASSERT_NE(control, nullptr);
        QWidget* page = form.findChild<QWidget*>(design.page);
        // A tab page that is not current may not have been laid out yet, so the page is brought
        // forward and pending events are run before any geometry is read.
        form.PageControl1->setCurrentWidget(page);
        QApplication::processEvents();
        // The event log's list is a QListWidget of its own kind (see LogListWidget.h).
        EXPECT_TRUE(control->inherits(design.kind)) << control->metaObject()->className();
        EXPECT_EQ(control->parentWidget(), page);
        EXPECT_EQ(control->geometry(), ExpectedGeometry(design, page));
        EXPECT_EQ(TextOf(control), design.text);
        EXPECT_EQ(control->isEnabled(), design.enabled);
        // Asks whether the control would show if its page did, so the result depends on the
        // control's own setting and not on which tab is in front.
        EXPECT_EQ(control->isVisibleTo(page), design.visible);
    }

    EXPECT_TRUE(form.Memo1->isReadOnly());
    EXPECT_FALSE(form.Memo2->isReadOnly());
    for (QPlainTextEdit* memo : {form.Memo1, form.Memo2}) {
        EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
    EXPECT_EQ(form.ListBox1->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(form.ProgressBar1->minimum(), 0);
    EXPECT_EQ(form.ProgressBar1->maximum(), 100);
    EXPECT_EQ(form.ProgressBar1->value(), 0);
}

// An index of -1 means that no item is chosen. The text such a box shows, for example "Select
// Language", then comes from its edit field and is not among its items, which is possible only
// because the boxes are editable. ComboBox3 starts at index 0, which agrees with the "5" in the
// design table.
TEST_F(WindowTest, CombosOfferTheirItemsWithTheDesignedSelectionAndHints) {
    TForm1 form({"KorvexFirmwareUpgrade"});
    const QStringList digits = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    const QString languageHint = "English - 2\r\nRussian - 9";
    struct {
        QComboBox* combo;
        QStringList items;
        int selected;
        QString hint;
    } const cases[] = {
        {form.ComboBox1, digits, -1, languageHint},
        {form.ComboBox2, digits, -1, ""},
        {form.ComboBox3, {"5", "15", "30", "60"}, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.combo->objectName().toStdString());
        EXPECT_TRUE(c.combo->isEditable());
        QStringList items;
        for (int i = 0; i < c.combo->count(); ++i) items.append(c.combo->itemText(i));
        EXPECT_EQ(items, c.items);
        EXPECT_EQ(c.combo->currentIndex(), c.selected);
        EXPECT_EQ(c.combo->toolTip(), c.hint);
    }
    // The button beside the language box repeats the same hint, so a change to one has to be made
    // to both.
    EXPECT_EQ(form.Button5->toolTip(), languageHint);
}

// The focus moves through each tab's controls in the designed order. Controls that never take
// the focus (the progress bar) have no place in it.
TEST_F(WindowTest, TabOrderFollowsTheDesignWithinEachTab) {
    TForm1 form({"KorvexFirmwareUpgrade"});
    for (const char* pageName : {"TabSheet1", "TabSheet2"}) {
        SCOPED_TRACE(pageName);
        QList<const ControlDesign*> designed;
        for (const ControlDesign& design : kControls) {
            auto* control = form.findChild<QWidget*>(design.name);
            // Disabled and hidden controls stay in the expected list, since Qt keeps them in the
            // focus chain too; only the focus policy takes one out.
            if (qstrcmp(design.page, pageName) == 0 && control->focusPolicy() != Qt::NoFocus)
                designed.append(&design);
        }
        // Sorting by the designed number gives the expected names. With the progress bar, number
        // 3, left out, the first page begins Button3, Button1, Button4, ListBox1.
        std::sort(designed.begin(), designed.end(),
                  [](auto* a, auto* b) { return a->tabOrder < b->tabOrder; });
        QStringList expected;
        for (const ControlDesign* design : designed) expected.append(design->name);

        QStringList chain;
        QWidget* page = form.findChild<QWidget*>(pageName);
        // Qt's focus chain is a ring through all the widgets of the window, so the walk starts
        // after the form and ends on coming back to it. The chain also holds the other page and
        // inner parts such as a combo box's edit field; the test on parent and name filters those
        // out.
        for (QWidget* w = form.nextInFocusChain(); w != &form; w = w->nextInFocusChain()) {
            if (w->parentWidget() == page && expected.contains(w->objectName()))
                chain.append(w->objectName());
        }
        EXPECT_EQ(chain, expected);
    }
}

TEST_F(WindowTest, BottomControlsFollowAResizedWindow) {
    TForm1 form({"KorvexFirmwareUpgrade"});
    Show(form);
    form.resize(700, 600);
    QApplication::processEvents();
    const QWidget* page = form.TabSheet1;
    // The distances from the bottom are running sums of the docked heights: 20 for the bar, 20 +
    // 190 = 210 for the list and 210 + 192 = 402 for the memo. Extra window height therefore opens
    // up above the memo, and the undocked Button10 keeps its place.
    EXPECT_EQ(form.ProgressBar1->geometry(), QRect(0, page->height() - 20, page->width(), 20));
    EXPECT_EQ(form.ListBox1->geometry(), QRect(0, page->height() - 210, page->width(), 190));
    EXPECT_EQ(form.Memo1->geometry(), QRect(0, page->height() - 402, page->width(), 192));
    EXPECT_EQ(form.Button10->geometry(), QRect(432, 16, 119, 25));
}

TEST_F(WindowTest, FileDialogsAreBuiltWhenFirstUsedAndThenKept) {
    TForm1 form({"KorvexFirmwareUpgrade"});
    Show(form);
    // A quick start: no file chooser exists until a command needs one.
    EXPECT_TRUE(form.findChildren<QFileDialog*>().isEmpty());
    // Reading the member as a dialog pointer is what builds the dialog, so the check for no file
    // dialogs has to come before this line. The window becomes its parent and destroys it in the
    // end.
    QFileDialog* open = form.OpenDialog1;
    EXPECT_EQ(open->parent(), &form);
    EXPECT_EQ(open->objectName(), "OpenDialog1");
    EXPECT_EQ(form.findChildren<QFileDialog*>(), QList<QFileDialog*>{open});
    EXPECT_EQ(form.OpenDialog1.get(), open);  // the same one for the whole run
    // Using the second dialog builds it as well and leaves the first in place, which gives two
    // children.
    EXPECT_EQ(form.SaveDialog1->objectName(), "SaveDialog1");
    EXPECT_EQ(form.findChildren<QFileDialog*>().size(), 2);
}

TEST_F(WindowTest, OpenDialogOffersFirmwareFirstAndRemembersItsFolder) {
    TForm1 form({"KorvexFirmwareUpgrade"});
    QFileDialog* open = form.OpenDialog1;
    EXPECT_EQ(open->nameFilters(),
              QStringList({"Korvex Firmware (*.fwr *.bin)", "Binary File (*)"}));
    EXPECT_EQ(open->selectedNameFilter(), "Korvex Firmware (*.fwr *.bin)");
    EXPECT_EQ(open->fileMode(), QFileDialog::ExistingFile);
    EXPECT_TRUE(open->testOption(QFileDialog::ReadOnly));
    // With this option Qt returns a chosen link under its own path and not under that of its
    // target.
    EXPECT_TRUE(open->testOption(QFileDialog::DontResolveSymlinks));

    const QString firmware = MakeFile("P2500.fwr");
    {
        // Has to be set up before exec(), which does not return until the dialog is closed.
        NextFileDialog choose(firmware);
        ASSERT_EQ(open->exec(), QDialog::Accepted);
        EXPECT_TRUE(choose.Answered());
    }
    EXPECT_EQ(open->selectedFiles(), QStringList{firmware});
    // Both sides are resolved to canonical paths, because the temporary folder may itself be
    // reached through a link and the same place could then be spelled in two ways.
    EXPECT_EQ(QDir(open->directory()).canonicalPath(), QDir(files.path()).canonicalPath());
}

TEST_F(WindowTest, SaveDialogAddsTxtAndReplacesWithoutAsking) {
    TForm1 form({"KorvexFirmwareUpgrade"});
    const QString existing = MakeFile("KorvexID_ABC.txt");
    // Should a replace question come up after all, close it rather than wait forever.
    QTimer::singleShot(5000, &form, [] {
        while (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    // The name is given without a suffix. The dialog has to turn "KorvexID_ABC" into
    // "KorvexID_ABC.txt", which is the file made above, so one run covers both the added suffix
    // and the replacing of an existing file.
    NextFileDialog chooseExisting(files.filePath("KorvexID_ABC"));
    ASSERT_EQ(form.SaveDialog1->exec(), QDialog::Accepted);
    EXPECT_EQ(form.SaveDialog1->selectedFiles(), QStringList{existing});
}

// --- Command line, show and drop --------------------------------------------------------------

// What the window makes of its first argument: takes it as the pending firmware file, refuses
// it in one log line (it is there, but no regular file), or passes over it without a word (it is
// not there at all).
enum class Argument { Taken, Refused, Unsaid };

struct CommandLineCase {
    const char* description;
    // A function rather than a ready list, because the paths depend on a temporary folder that
    // exists only while the test runs. The lambdas in the table capture nothing, so they convert
    // to this plain pointer.
    QStringList (*arguments)(const QTemporaryDir& files);
    Argument outcome;
};

// The names refer to entries that the test creates before its loop; "missing.fwr" is never
// created. A row with a new name needs a matching file, link or FIFO there. The row with two names
// shows that a missing first argument is not made up for by a good second one.
const CommandLineCase kCommandLines[] = {
    {"no argument", [](const QTemporaryDir&) { return QStringList{}; }, Argument::Unsaid},
    {"a missing file",
     [](const QTemporaryDir& d) { return QStringList{d.filePath("missing.fwr")}; },
     Argument::Unsaid},
    {"only the second of two exists",
     [](const QTemporaryDir& d) {
         return QStringList{d.filePath("missing.fwr"), d.filePath("P2500.fwr")};
     },
     Argument::Unsaid},
    {"a link to nothing",
     [](const QTemporaryDir& d) { return QStringList{d.filePath("dangling.fwr")}; },
     Argument::Unsaid},
    {"an existing file",
     [](const QTemporaryDir& d) { return QStringList{d.filePath("P2500.fwr")}; }, Argument::Taken},
    {"a link to an existing file",
     [](const QTemporaryDir& d) { return QStringList{d.filePath("link.fwr")}; }, Argument::Taken},
    {"a directory", [](const QTemporaryDir& d) { return QStringList{d.path()}; },
     Argument::Refused},
    {"a link to a directory",
     [](const QTemporaryDir& d) { return QStringList{d.filePath("folder-link")}; },
     Argument::Refused},
    // Nobody writes into it: opening it to look would hold the window for good.
    {"a FIFO", [](const QTemporaryDir& d) { return QStringList{d.filePath("fifo.fwr")}; },
     Argument::Refused},
    {"a character device", [](const QTemporaryDir&) { return QStringList{"/dev/zero"}; },
     Argument::Refused},
};

TEST_F(WindowTest, TakesTheFirstArgumentWhenAFileAndRefusesOneThatIsThereButNoFile) {
    const QString firmware = MakeFile("P2500.fwr");
    ASSERT_TRUE(QFile::link(firmware, files.filePath("link.fwr")));
    ASSERT_TRUE(QFile::link(files.path(), files.filePath("folder-link")));
    // The target "gone.fwr" is never created, so this link exists while what it points to does
    // not. The window has to treat it like a missing file and not like a refused one.
    ASSERT_TRUE(QFile::link(files.filePath("gone.fwr"), files.filePath("dangling.fwr")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(files.filePath("fifo.fwr")).constData(), 0600), 0);
    for (const CommandLineCase& c : kCommandLines) {
        SCOPED_TRACE(c.description);
        // The name outlives the window, so one taken in an earlier row would otherwise still be
        // there for the next.
        PendingFileName.clear();
        const QStringList arguments = c.arguments(files);
        // The list is laid out like argv: the program's name comes first, and the window's first
        // argument is the entry after it.
        TForm1 form(QStringList{"KorvexFirmwareUpgrade"} + arguments);
        EXPECT_EQ(form.windowTitle(), kTitle);
        // Looked at before the window is shown, so the constructor itself must have emptied the
        // text that SetUp left.
        EXPECT_TRUE(PrinterSerial.isEmpty());
        Show(form);
        const QStringList lines = LogLines(form);
        // For an empty argument list value(0) returns an empty string, where indexing would go out
        // of bounds. Only the refused and taken cases use it, and their rows all give an argument.
        const QString given = arguments.value(0);
        switch (c.outcome) {
            case Argument::Unsaid:
                EXPECT_TRUE(PendingFileName.isEmpty());
                EXPECT_EQ(form.windowTitle(), kTitle);
                EXPECT_EQ(lines, QStringList{});
                break;
            case Argument::Refused:
                // The same line an upgrade with this file logs; the file is not kept for it.
                EXPECT_TRUE(PendingFileName.isEmpty());
                EXPECT_EQ(form.windowTitle(), kTitle);
                // Must stop the test when the count is wrong, since the next check reads lines[0].
                // Only the end of the line is compared, so the text within the leading brackets is
                // free to vary.
                ASSERT_EQ(lines.size(), 1);
                EXPECT_TRUE(lines[0].endsWith("] : The firmware file \"" + given +
                                              "\" is not a regular file: nothing was sent."))
                    << lines[0].toStdString();
                break;
            case Argument::Taken:
                EXPECT_EQ(PendingFileName, given);
                EXPECT_EQ(form.windowTitle(), kTitle + " [" + FileNamePart(given) + "]");
                ASSERT_EQ(lines.size(), 1);
                EXPECT_TRUE(lines[0].startsWith("[")) << lines[0].toStdString();
                EXPECT_TRUE(lines[0].endsWith("] : File name: " + given)) << lines[0].toStdString();
                break;
        }
    }
}

// The constructor takes the name, while the caption and the log line come only when the window is
// shown and the file is still there. Deleting the file between the two steps tells them apart: the
// name stays pending but nothing is announced.
TEST_F(WindowTest, FileDeletedBeforeShowingStaysPendingWithoutMessage) {
    const QString firmware = MakeFile("P2500.fwr");
    TForm1 form({"KorvexFirmwareUpgrade", firmware});
    ASSERT_TRUE(QFile::remove(firmware));
    Show(form);
    EXPECT_EQ(PendingFileName, firmware);
    EXPECT_EQ(form.windowTitle(), kTitle);
    EXPECT_EQ(form.ListBox1->count(), 0);
}

// The cut is made after the last slash, backslash or colon, whichever comes latest. So
// "C:P2500.fwr" loses its drive, "fw\sub/P2500.fwr" is cut at the slash, and a path that ends in a
// separator gives an empty name.
TEST(FileNamePart, FollowsTheLastSeparatorOrDriveColon) {
    const struct {
        const char* path;
        const char* part;
    } cases[] = {
        {"/home/tech/fw/P2500.fwr", "P2500.fwr"},
        {"C:\\fw\\P2500.fwr", "P2500.fwr"},
        {"C:P2500.fwr", "P2500.fwr"},
        {"fw\\sub/P2500.fwr", "P2500.fwr"},
        {"P2500.fwr", "P2500.fwr"},
        {"/home/tech/fw/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(FileNamePart(c.path), c.part) << c.path;
}

// The caller owns the returned object. Callers hold it in a unique_ptr, because Qt's drag and drop
// events only point to the data and do not delete it.
QMimeData* UrlsOf(const QStringList& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
    mime->setUrls(urls);
    return mime;
}

// Delivers a drop to the window as the platform would: first entering, then dropping.
bool Drop(TForm1& form, const QStringList& paths) {
    // Declared first so that it outlives both events, which refer to it.
    std::unique_ptr<QMimeData> mime(UrlsOf(paths));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    // A platform sends no drop to a window that refused the drag on entry, so none is sent here
    // either. The result tells only whether the entry was accepted; what became of the drop has to
    // be checked through the window's state.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    return true;
}

// The drop replaces the pending name and the caption but only adds to the log: the command line's
// entry stays as row 0 and the dropped name becomes row 1. Of the three names just the first is
// used.
TEST_F(WindowTest, DropTakesTheFirstNameAndReplacesTheCommandLineFile) {
    const QString given = MakeFile("P2500.fwr");
    TForm1 form({"KorvexFirmwareUpgrade", given});
    Show(form);
    ASSERT_EQ(form.ListBox1->count(), 1);

    // Dropped names are taken untested: the upgrade finds out whether they load.
    const QStringList dropped = {files.filePath("first.bin"), files.filePath("second.fwr"),
                                 files.filePath("third.fwr")};
    ASSERT_TRUE(Drop(form, dropped));
    EXPECT_EQ(PendingFileName, dropped[0]);
    EXPECT_EQ(form.windowTitle(), kTitle + " [first.bin]");
    const QStringList lines = LogLines(form);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith("] : File name: " + dropped[0])) << lines[1].toStdString();
}

TEST_F(WindowTest, DropOfSomethingOtherThanLocalFilesIsRefused) {
    TForm1 form({"KorvexFirmwareUpgrade"});
    QMimeData mime;
    // A web address is a valid URL but names no local file. Refusing it on entry means that the
    // window never gets a drop without a usable path.
    mime.setUrls({QUrl("https://example.org/P2500.fwr")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_TRUE(PendingFileName.isEmpty());
}

// Drags `mime` onto the middle of `control` the way the platform delivers a drag to the
// window: Qt hands each step to the control under the pointer that takes drops. Returns
// whether the drop was accepted.
bool DragAndDropOnto(TForm1& form, QWidget* control, const QMimeData* mime) {
    // The native window exists only after the form has been shown, so callers must show it first.
    // Sending the events to this QWindow, and not to a widget, lets Qt choose the receiver by
    // position; the control must therefore also be on the page in front.
    QWindow* window = form.windowHandle();
    const QPointF at = control->mapTo(&form, control->rect().center());
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &move);
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

// Gives text only for the controls that could swallow a drop as text. For others it returns an
// empty string before and after, so comparing the two says nothing about them.
QString ShownText(const QWidget* control) {
    if (auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentText();
    if (auto* memo = qobject_cast<const QPlainTextEdit*>(control))
        return memo->toPlainText();
    return QString();
}

// A text box or an editable combo box would take a dropped file as its address in text.
TEST_F(WindowTest, FilesDroppedOnAnyControlChooseTheFirmwareFile) {
    TForm1 form({"KorvexFirmwareUpgrade"});
    Show(form);
    // Gives the memo some content, so that a drop which replaced the text would show up as well as
    // one which added to it.
    form.Memo2->setPlainText("Set Sleep Time: 0000");
    QWidget* const controls[] = {
        form.Memo2, form.ComboBox1, form.ComboBox2,    form.ComboBox3, form.Button7,
        form.Memo1, form.ListBox1,  form.ProgressBar1, form.Button10,  form.PageControl1->tabBar()};
    for (QWidget* control : controls) {
        SCOPED_TRACE(control->objectName().toStdString());
        // The tab bar belongs to neither page, so it is handled with the first one in front.
        const bool onSettings = form.TabSheet2->isAncestorOf(control);
        form.PageControl1->setCurrentWidget(onSettings ? form.TabSheet2 : form.TabSheet1);
        QApplication::processEvents();
        PendingFileName.clear();
        const QString before = ShownText(control);
        const int linesBefore = form.ListBox1->count();
        // Named after the control, so a name left from the previous round cannot satisfy the
        // checks. The file is not created, as a drop does not need it to exist.
        const QString first = files.filePath(control->objectName() + ".fwr");
        std::unique_ptr<QMimeData> mime(UrlsOf({first, files.filePath("second.bin")}));
        // File managers offer the addresses as plain text too.
        mime->setText(QUrl::fromLocalFile(first).toString());

        EXPECT_TRUE(DragAndDropOnto(form, control, mime.get()));
        EXPECT_EQ(PendingFileName, first);
        EXPECT_EQ(form.windowTitle(), kTitle + " [" + FileNamePart(first) + "]");
        EXPECT_EQ(ShownText(control), before);
        EXPECT_EQ(form.ListBox1->count(), linesBefore + 1);
        // The new line is expected at the old count, as lines are appended. If it is missing,
        // value() returns an empty string and the check fails without reading out of bounds.
        EXPECT_TRUE(LogLines(form).value(linesBefore).endsWith("] : File name: " + first));
    }
}

TEST_F(WindowTest, TextDroppedOnAnEditableControlStaysText) {
    TForm1 form({"KorvexFirmwareUpgrade"});
    Show(form);
    form.PageControl1->setCurrentWidget(form.TabSheet2);
    QApplication::processEvents();
    QMimeData text;
    text.setText("30");
    // The element type is spelled out because the two pointers have different types, from which
    // the compiler could not deduce a common one.
    for (QWidget* control : std::initializer_list<QWidget*>{form.Memo2, form.ComboBox3}) {
        SCOPED_TRACE(control->objectName().toStdString());
        const QString before = ShownText(control);
        EXPECT_TRUE(DragAndDropOnto(form, control, &text));
        // Only the growth by the two characters of "30" is checked, not where they land. ComboBox3
        // goes from "5" to three characters, and both "305" and "530" would pass.
        EXPECT_EQ(ShownText(control).size(), before.size() + 2);
        EXPECT_TRUE(ShownText(control).contains("30"));
    }
    EXPECT_TRUE(PendingFileName.isEmpty());
    EXPECT_EQ(form.ListBox1->count(), 0);
    EXPECT_EQ(form.windowTitle(), kTitle);
}

TEST_F(WindowTest, DroppedNameWithoutSeparatorShowsWholeInTheCaption) {
    TForm1 form({"KorvexFirmwareUpgrade"});
    // Calls the handler directly, which allows a bare name without any folder to be passed. The
    // window has not been shown, so the caption and log must be updated by the handler itself.
    form.FormDropFiles(&form, {"P2500.fwr"});
    EXPECT_EQ(PendingFileName, "P2500.fwr");
    EXPECT_EQ(form.windowTitle(), kTitle + " [P2500.fwr]");
    ASSERT_EQ(form.ListBox1->count(), 1);
    EXPECT_TRUE(form.ListBox1->item(0)->text().endsWith("] : File name: P2500.fwr"));
}

TEST_F(WindowTest, LogLineShowsANameOutsideAsciiAsTheCaptionDoes) {
    TForm1 form({"KorvexFirmwareUpgrade"});
    // Cyrillic letters and an accented Latin one are mixed because neither Latin-1 nor
    // Windows-1251 holds both. A conversion through either of them on the way to the list would
    // lose characters and fail the comparison.
    const QString path = files.filePath(QString::fromUtf8("Прошивка é.bin"));
    form.FormDropFiles(&form, {path});
    EXPECT_EQ(form.windowTitle(), kTitle + QString::fromUtf8(" [Прошивка é.bin]"));
    ASSERT_EQ(form.ListBox1->count(), 1);
    EXPECT_TRUE(form.ListBox1->item(0)->text().endsWith("] : File name: " + path))
        << form.ListBox1->item(0)->text().toStdString();
}

// --- Close -------------------------------------------------------------------------------------

TEST_F(WindowTest, ClosesWithoutAQuestionWhileNoCommandRuns) {
    TForm1 form({"KorvexFirmwareUpgrade"});
    Show(form);
    // Set to answer No, so that an unexpected question would keep the window open and fail both
    // checks below.
    NextMessageBox question(QMessageBox::No);
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(question.Answered());
}

TEST_F(WindowTest, AsksBeforeClosingWhileACommandRuns) {
    const struct {
        QMessageBox::StandardButton answer;
        bool closes;
    } cases[] = {{QMessageBox::No, false}, {QMessageBox::Yes, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        TForm1 form({"KorvexFirmwareUpgrade"});
        Show(form);
        // Stands for a running command: no transfer is started here, and the window takes the
        // disabled upgrade button as its sign that one is under way. Code that changes when this
        // button is enabled also changes when closing asks.
        form.Button10->setEnabled(false);
        NextMessageBox question(c.answer);
        // close() returns false when the window refuses to close, so No has to give false and
        // leave the window visible, while Yes gives true and hides it.
        EXPECT_EQ(form.close(), c.closes);
        ASSERT_TRUE(question.Answered());
        EXPECT_EQ(question.title, "Upgrade firmware in progress!");
        EXPECT_EQ(question.text, "Upgrade firmware in progress! Exit?");
        EXPECT_EQ(question.icon, QMessageBox::Warning);
        EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
        // Enter alone must not abandon a running transfer.
        EXPECT_EQ(question.defaultButton, QMessageBox::No);
        EXPECT_EQ(form.isVisible(), !c.closes);
    }
}

// --- Event log in the window --------------------------------------------------------------------

TEST_F(WindowTest, LogAppendsLevelZeroAndSelectsTheNewestLine) {
    TForm1 form({"KorvexFirmwareUpgrade"});
    // Form1 points to the window just built, although the test never sets it. The second argument
    // of Log is the level: 0 adds a line, while the 10 used in the tests below adds none.
    Form1->Run().Log("Connected", 0);
    Form1->Run().Log("BootLoader Mode", 0);
    const QStringList lines = LogLines(form);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith("[")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith("] : BootLoader Mode")) << lines[1].toStdString();
    EXPECT_EQ(SelectedRows(form), QList<int>{1});
}

// A trace normally selects the last line again. With no lines there is no row to select, and the
// call has to leave the list as it is.
TEST_F(WindowTest, TraceOnAnEmptyLogAddsAndSelectsNothing) {
    TForm1 form({"KorvexFirmwareUpgrade"});
    Form1->Run().Log("A5 00 10", 10);
    EXPECT_EQ(form.ListBox1->count(), 0);
    EXPECT_TRUE(SelectedRows(form).isEmpty());
}

TEST_F(WindowTest, TraceReselectsAndRevealsTheLastLineAfterTheUserSelectedOthers) {
    TForm1 form({"KorvexFirmwareUpgrade"});
    Show(form);
    // Far more lines than fit in a list 190 pixels high, so that after scrolling to the top the
    // last one is out of view and the trace has to scroll to it.
    for (int i = 0; i < 40; ++i) Form1->Run().Log("line " + QByteArray::number(i), 0);
    form.ListBox1->clearSelection();
    for (int row = 0; row < 3; ++row) form.ListBox1->item(row)->setSelected(true);
    form.ListBox1->scrollToTop();

    // Adds no line, so the count stays at 40, but it must drop the selection of rows 0 to 2,
    // select row 39 and scroll it into view.
    Form1->Run().Log("Err: 5", 10);

    EXPECT_EQ(form.ListBox1->count(), 40);
    EXPECT_EQ(SelectedRows(form), QList<int>{39});
    const QRect last = form.ListBox1->visualItemRect(form.ListBox1->item(39));
    EXPECT_TRUE(form.ListBox1->viewport()->rect().contains(last));
}

// The restart watch and the sender say lines on their own threads: each reaches the list, in the
// order said and before the next line said on the window's thread; a trace there adds nothing.
TEST_F(WindowTest, LinesSaidOnAnotherThreadReachTheLogInOrder) {
    TForm1 form({"KorvexFirmwareUpgrade"});
    std::thread watch([&form] {
        form.Run().Log("The printer has left the bus.", 0);
        form.Run().Log("Err: 5", 10);
        form.Run().Log("The printer is back on the bus.", 0);
    });
    // Joining first fixes the order: both lines of the other thread are said before the one below.
    // The window's thread is blocked here and runs no events, so a Log call that waited for it
    // would never return.
    watch.join();
    form.Run().Log("The printer is busy with another command.", 0);
    // Lets lines that were queued for the window's thread reach the list before it is read.
    QCoreApplication::processEvents();
    QStringList messages;
    // Drops the bracketed prefix by cutting after the first "] : ", which is 4 characters long, so
    // that only the messages are compared.
    for (const QString& line : LogLines(form)) messages.append(line.mid(line.indexOf("] : ") + 4));
    EXPECT_EQ(messages,
              QStringList({"The printer has left the bus.", "The printer is back on the bus.",
                           "The printer is busy with another command."}));
}

// The context is taken before any window exists and used after one has come and gone; the inner
// braces destroy the window before the last Log call.
TEST_F(WindowTest, LogNoLongerReachesAClosedWindow) {
    // The program's context outlives the window.
    const RunContext run = WindowRunContext();
    { TForm1 form({"KorvexFirmwareUpgrade"}); }
    run.Log("after the window", 0);  // must not touch the destroyed list
    // The pointer is null again once the window is gone, so code that may run after that has to
    // test it before use.
    EXPECT_EQ(Form1, nullptr);
}

// --- Handler guard -------------------------------------------------------------------------------

TEST_F(WindowTest, FailingCommandShowsItsErrorAfterItsCleanUpAndTheWindowGoesOn) {
    TForm1 form({"KorvexFirmwareUpgrade"});
    Show(form);
    bool cleanedUp = false;
    bool cleanedUpBeforeReport = false;
    QString reported;
    bool handlerReturned = false;
    // Notes at the moment the dialog is up whether the clean-up has already run; looking after the
    // handler has returned could not show the order. A dialog that is no message box leaves the
    // text empty and fails the later check, but it is closed all the same so that the test does
    // not hang.
    NextModalDialog report([&](QWidget* dialog) {
        cleanedUpBeforeReport = cleanedUp;
        auto* box = qobject_cast<QMessageBox*>(dialog);
        if (box != nullptr)
            reported = box->text();
        dialog->close();
    });
    // From the event loop, as a click would run it.
    QTimer::singleShot(0, &form, [&] {
        // The exception first unwinds the handler, which runs the scope guard and enables the
        // button, and only then is the error shown. Were the dialog opened before unwinding, the
        // button would stay disabled for as long as the message is up.
        RunGuarded(&form, [&] {
            form.Button9->setEnabled(false);
            auto enableAgain = qScopeGuard([&] {
                form.Button9->setEnabled(true);
                cleanedUp = true;
            });
            throw CommandError("Cannot open file \"P2500.fwr\". No such file or directory");
        });
        // Reached only if RunGuarded keeps the exception to itself and returns, which is what the
        // wait below relies on.
        handlerReturned = true;
    });
    // Turns the event loop until the handler is done, for at most 5000 ms. The assertion stops the
    // test on a timeout, as the checks after it need the recorded results.
    ASSERT_TRUE(QTest::qWaitFor([&] { return handlerReturned; }, 5000));
    EXPECT_TRUE(report.Answered());
    EXPECT_EQ(reported, "Cannot open file \"P2500.fwr\". No such file or directory");
    EXPECT_TRUE(cleanedUpBeforeReport);
    EXPECT_TRUE(form.Button9->isEnabled());

    // A second timer, started after the failure, shows that the event loop still delivers events
    // and the error did not end it.
    bool laterEventRan = false;
    QTimer::singleShot(0, &form, [&] { laterEventRan = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return laterEventRan; }, 5000));
}

}  // namespace
