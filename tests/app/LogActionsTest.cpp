#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListWidget>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "app/TForm1.h"
#include "core/RunContext.h"
#include "support/NextModalDialog.h"
#include "support/QtPrinters.h"
#include "support/WindowStateReset.h"

namespace {

// A shown window whose event log holds a few lines, one of them longer than the list is wide
// and one outside Latin-1; the log has the keyboard focus.
class EventLogWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(files.isValid());
        window = std::make_unique<TForm1>(QStringList{"KorvexFirmwareUpgrade"});
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        Form1->Run().Log("Connected", 0);
        Form1->Run().Log("Printer ID: " + QByteArray(300, 'A'), 0);
        Form1->Run().LogText(QString::fromUtf8("Cannot open file \"Prüfung ✓.fwr\""), 0);
        Form1->Run().Log("BootLoader Mode", 0);
        log()->setFocus();
        QGuiApplication::clipboard()->setText("on the clipboard before");
    }

    QListWidget* log() const { return window->ListBox1; }

    QStringList Lines() const {
        QStringList lines;
        for (int row = 0; row < log()->count(); ++row) lines.append(log()->item(row)->text());
        return lines;
    }

    // visualItemRect answers in viewport coordinates, so the click goes to the viewport and not to
    // the list itself.
    void ClickLine(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QRect line = log()->visualItemRect(log()->item(row));
        QTest::mouseClick(log()->viewport(), Qt::LeftButton, modifiers, line.center());
    }

    QAction* Action(const QString& text) const {
        for (QAction* action : log()->actions()) {
            if (action->text() == text)
                return action;
        }
        ADD_FAILURE() << "no action " << text.toStdString();
        return nullptr;
    }

    // Destroyed in reverse order: the window goes first, then sharedState, and the temporary
    // directory last.
    QTemporaryDir files;
    WindowStateReset sharedState;
    std::unique_ptr<TForm1> window;
};

TEST_F(EventLogWindow, EachLineShowsItsWholeTextAsItsHint) {
    ASSERT_EQ(log()->count(), 4);
    for (int row = 0; row < log()->count(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(log()->item(row)->toolTip(), log()->item(row)->text());
    }
    // The long line is the one cut at the list's edge.
    EXPECT_GT(log()->fontMetrics().horizontalAdvance(log()->item(1)->text()),
              log()->viewport()->width());
}

TEST_F(EventLogWindow, ContextMenuOffersCopySelectAllAndSave) {
    QStringList entries;
    // The menu runs its own event loop inside sendEvent below, so a timer started beforehand has
    // to read it. Closing the menu lets sendEvent return, and only then are the entries compared.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        for (const QAction* action : menu->actions()) {
            entries.append(action->isSeparator()
                               ? QStringLiteral("-")
                               : action->text() + u'|' + action->shortcut().toString());
        }
        menu->close();
    });
    poll.start();
    // A right click on a line, as the technician opens it.
    const QPoint line = log()->visualItemRect(log()->item(0)).center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, line, log()->viewport()->mapToGlobal(line));
    QApplication::sendEvent(log()->viewport(), &click);
    EXPECT_EQ(entries, QStringList({"Copy|Ctrl+C", "Select All|Ctrl+A", "-", "Save Log...|",
                                    "Open Upgrade History Folder|"}));
}

TEST_F(EventLogWindow, CtrlCCopiesTheSelectedLinesTopToBottom) {
    const QStringList lines = Lines();
    // The cases share one window and run in order. The first selects nothing itself and relies on
    // the selection left by the last AddLog in SetUp, so it has to stay first.
    const struct {
        const char* what;
        std::function<void()> select;
        QString copied;
    } cases[] = {
        {"the newest line, selected by the log", [] {}, lines[3]},
        {"two lines picked with Ctrl, bottom one first",
         [this] {
             ClickLine(2);
             ClickLine(0, Qt::ControlModifier);
         },
         lines[0] + "\n" + lines[2]},
        {"a range picked with Shift",
         [this] {
             ClickLine(1);
             ClickLine(3, Qt::ShiftModifier);
         },
         lines[1] + "\n" + lines[2] + "\n" + lines[3]},
        {"Ctrl+A", [this] { QTest::keyClick(log(), Qt::Key_A, Qt::ControlModifier); },
         lines.join("\n")},
        {"nothing selected: the clipboard keeps its text", [this] { log()->clearSelection(); },
         "on the clipboard before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each case; otherwise the last one would find the lines copied after Ctrl+A
        // and not the text it expects.
        QGuiApplication::clipboard()->setText("on the clipboard before");
        c.select();
        QTest::keyClick(log(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
    }
}

TEST_F(EventLogWindow, ANewMessageStillSelectsAndRevealsTheNewestLine) {
    QTest::keyClick(log(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(log()->selectedItems().size(), 4);
    for (int i = 0; i < 30; ++i) Form1->Run().Log("Sending " + QByteArray::number(i), 0);
    ASSERT_EQ(log()->selectedItems().size(), 1);
    EXPECT_EQ(log()->selectedItems().first(), log()->item(log()->count() - 1));
    // In sight from top to bottom (the long line makes every line wider than the list).
    const QRect last = log()->visualItemRect(log()->item(log()->count() - 1));
    EXPECT_GE(last.top(), 0);
    EXPECT_LE(last.bottom(), log()->viewport()->rect().bottom());
}

// Every line as shown, in UTF-8, each ended by CR LF.
QByteArray SavedForm(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) bytes += line.toUtf8() + "\r\n";
    return bytes;
}

// Opened without text translation, so CR LF is compared byte for byte. The fallback text has no CR
// LF and so cannot equal a saved log with lines in it.
QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

TEST_F(EventLogWindow, SaveLogWritesEveryLineAsShownWithItsOwnDialogBuiltOnFirstUse) {
    EXPECT_EQ(window->findChild<QFileDialog*>("SaveDialog2"), nullptr);
    const QStringList lines = Lines();
    {
        NextFileDialog choose(files.filePath("handover"));
        Action("Save Log...")->trigger();
        ASSERT_TRUE(choose.Answered());
    }
    auto* dialog = window->findChild<QFileDialog*>("SaveDialog2");
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog, window->SaveDialog1);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    const QByteArray saved = Read(files.filePath("handover.txt"));
    EXPECT_EQ(saved, SavedForm(lines));
    EXPECT_TRUE(
        saved.contains("\"Pr\xc3\xbc"
                       "fung \xe2\x9c\x93.fwr\"\r\n"));
    // Saving adds nothing to the log.
    EXPECT_EQ(Lines(), lines);

    // The same dialog next time; the later lines are in the later file.
    Form1->Run().Log("Upgrade Firmware: OK", 0);
    {
        NextFileDialog choose(files.filePath("second.txt"));
        Action("Save Log...")->trigger();
        ASSERT_TRUE(choose.Answered());
    }
    EXPECT_EQ(window->findChildren<QFileDialog*>("SaveDialog2"), QList<QFileDialog*>{dialog});
    EXPECT_EQ(Read(files.filePath("second.txt")), SavedForm(Lines()));

    // Cancelled: nothing is written.
    {
        NextFileDialog cancel(QString{});
        Action("Save Log...")->trigger();
        ASSERT_TRUE(cancel.Answered());
    }
    EXPECT_EQ(QDir(files.path()).entryList(QDir::Files),
              QStringList({"handover.txt", "second.txt"}));
}

// A link planted where the log goes would make the save write wherever it points.
TEST_F(EventLogWindow, SaveLogNeverWritesThroughALink) {
    const QString planted = files.filePath("log.txt");
    const QString target = files.filePath("elsewhere.txt");
    // The link points at a file that does not exist, so a save that followed it would create the
    // target, which the last check would notice.
    ASSERT_TRUE(QFile::link(target, planted));
    NextFileDialog choose(planted);
    std::unique_ptr<NextMessageBox> report;
    // Two dialogs come up within one trigger(): the file dialog, then the error box. The timer
    // ticks inside their event loops and builds the second helper once, only after the first
    // dialog has been answered.
    QTimer afterChoosing;
    QObject::connect(&afterChoosing, &QTimer::timeout, [&] {
        if (choose.Answered() && report == nullptr)
            report = std::make_unique<NextMessageBox>(QMessageBox::Ok);
    });
    afterChoosing.start(5);

    Action("Save Log...")->trigger();

    // Still null if the file dialog was never answered, so this check comes before the first use.
    ASSERT_NE(report, nullptr);
    ASSERT_TRUE(report->Answered());
    EXPECT_EQ(report->icon, QMessageBox::Critical);
    EXPECT_EQ(report->text, "Cannot write the file \"" + planted +
                                "\": it is a symbolic link. Choose another name; nothing was "
                                "written.");
    EXPECT_FALSE(QFile::exists(target));
}

// Takes the folders the desktop is asked to show, in place of a file manager.
class ShownFolders : public QObject {
    Q_OBJECT
public:
    // setUrlHandler calls the slot by name through the meta-object, hence Q_OBJECT, the moc
    // include at the end, and the need to keep this string and the slot's name alike. The handler
    // is process-wide, so the destructor takes it away again.
    ShownFolders() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Show"); }
    ~ShownFolders() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> shown;

public slots:
    void Show(const QUrl& url) { shown.append(url); }
};

TEST_F(EventLogWindow, OpenUpgradeHistoryFolderMakesTheFolderForItsOwnerAndShowsIt) {
    const QByteArray stateBefore = qgetenv("XDG_STATE_HOME");
    const QString state = files.filePath("state");
    // Neither the state folder nor the one inside it exists yet, so the action has to make both
    // levels.
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    const QStringList lines = Lines();
    {
        ShownFolders desktop;
        Action("Open Upgrade History Folder")->trigger();
        const QString folder = state + "/korvex-firmware";
        EXPECT_EQ(desktop.shown, QList<QUrl>{QUrl::fromLocalFile(folder)});
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
        // The whole mode is compared, file type and permissions together, so a directory with 0755
        // would fail.
        EXPECT_EQ(info.st_mode, mode_t(S_IFDIR | 0700));
    }

    // A folder that cannot be made is said in a box, and nothing is shown.
    QFile blocker(files.filePath("taken"));
    // A plain file where the state folder should be makes creating a folder beneath it fail with
    // ENOTDIR, whatever rights the test runs with.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_STATE_HOME", QFile::encodeName(blocker.fileName()));
    {
        ShownFolders desktop;
        NextMessageBox report(QMessageBox::Ok);
        Action("Open Upgrade History Folder")->trigger();
        ASSERT_TRUE(report.Answered());
        EXPECT_EQ(report.icon, QMessageBox::Critical);
        EXPECT_EQ(report.text, "Cannot make the folder \"" + blocker.fileName() +
                                   "/korvex-firmware\": " + std::strerror(ENOTDIR) + ".");
        EXPECT_TRUE(desktop.shown.isEmpty());
    }
    EXPECT_EQ(Lines(), lines);
    qputenv("XDG_STATE_HOME", stateBefore);
}

}  // namespace

#include "LogActionsTest.moc"
