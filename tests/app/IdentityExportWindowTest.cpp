#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <functional>
#include <optional>

#include "acl/OidValues.h"
#include "app/WindowState.h"
#include "support/NextModalDialog.h"
#include "support/PrinterWindowTest.h"
#include "support/QtPrinters.h"

namespace {

// Answers the next save dialog: notes the file name it proposes and the folder it shows, then
// chooses `fileName` (cancels when empty).
class NextSaveDialog : public NextModalDialog {
public:
    explicit NextSaveDialog(const QString& fileName)
        : NextModalDialog([this, fileName](QWidget* dialog) {
              auto* files = qobject_cast<QFileDialog*>(dialog);
              if (files == nullptr) {
                  dialog->close();
                  return;
              }
              const QFileInfo selected(files->selectedFiles().value(0));
              proposedName = selected.isDir() ? QString() : selected.fileName();
              proposedFolder =
                  selected.isDir() ? selected.absoluteFilePath() : selected.absolutePath();
              shownFolder = files->directory().absolutePath();
              if (fileName.isEmpty()) {
                  files->reject();
                  return;
              }
              // The dialog leaves its file name box alone while that box has the focus.
              if (QWidget* focused = files->focusWidget())
                  focused->clearFocus();
              files->selectFile(fileName);
              static_cast<QDialog*>(files)->accept();
              if (files->isVisible())
                  files->reject();  // a name it refused: fail, do not hang
              else if (onChosen)
                  onChosen();
          }) {}

    // Runs once a file has been chosen, before the save itself.
    std::function<void()> onChosen;

    QString proposedName;
    QString proposedFolder;
    QString shownFolder;
};

class IdentityExport : public PrinterWindowTest {
protected:
    void SetUp() override {
        PrinterWindowTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        window->SaveDialog1->setDirectory(folder.path());
    }

    void CollectIdentity() { Click(window->Button9); }

    QString InFolder(const QString& name) const { return folder.filePath(name); }

    static QByteArray FileBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QStringList FolderEntries() const {
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QTemporaryDir folder;
};

// --- Copy ID

TEST_F(IdentityExport, CopyPutsTheIdentityTextWithItsLineEndOnTheClipboard) {
    PlugIn();
    CollectIdentity();
    const QString identity = window->Memo1->toPlainText();
    ASSERT_GT(identity.size(), 100);

    Click(window->Button1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), identity + "\r\n");
    EXPECT_EQ(LogMessages().last(), "Copied to clipboard.");
}

TEST_F(IdentityExport, CopyWithNoIdentityLeavesTheClipboardAlone) {
    QGuiApplication::clipboard()->setText(QStringLiteral("the technician's own text"));
    CollectIdentity();  // no printer
    ASSERT_TRUE(window->Memo1->toPlainText().isEmpty());

    Click(window->Button1);
    EXPECT_EQ(LogMessages().last(), "ID is empty!");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "the technician's own text");
}

// --- Save ID to File

TEST_F(IdentityExport, SaveWritesTheIdentityTextAsOneCrLfLine) {
    PlugIn();
    CollectIdentity();
    const QByteArray identity = window->Memo1->toPlainText().toLatin1();
    const qsizetype logLines = window->ListBox1->count();

    NextSaveDialog dialog(QStringLiteral("identity"));  // no extension typed
    Click(window->Button3);
    ASSERT_TRUE(dialog.Answered());
    EXPECT_EQ(dialog.proposedName, "KorvexID_VKX2500123.txt");

    // Wider than the memo, yet one line: the support desk decodes it in one piece.
    EXPECT_EQ(FileBytes(InFolder("identity.txt")), identity + "\r\n");
    EXPECT_EQ(window->ListBox1->count(), logLines);
}

TEST_F(IdentityExport, TheProposedNameComesFromTheSerialNumberAndStaysInTheFolder) {
    struct Case {
        QByteArray serial;
        QString proposed;
    } cases[] = {
        {"VKX2500123", "KorvexID_VKX2500123.txt"},
        {"SN1234567 ", "KorvexID_SN1234567 .txt"},  // the untrimmed serial number
        {"../x/y", "KorvexID_.._x_y.txt"},
        {"/etc/pwd", "KorvexID__etc_pwd.txt"},
    };
    PlugIn();
    for (const Case& c : cases) {
        printer.SetOidValue(kOidSerialNumber, c.serial);
        CollectIdentity();
        ASSERT_EQ(PrinterSerial, c.serial);

        NextSaveDialog dialog({});  // cancel
        Click(window->Button3);
        ASSERT_TRUE(dialog.Answered());
        EXPECT_EQ(dialog.proposedName, c.proposed);
        EXPECT_EQ(dialog.proposedFolder, dialog.shownFolder) << c.proposed.toStdString();
    }
    EXPECT_TRUE(FolderEntries().isEmpty())
        << FolderEntries().join(" | ").toStdString();  // a cancel writes nothing
}

TEST_F(IdentityExport, WithoutASerialNumberTheDialogOffersTheLastChosenFile) {
    CollectIdentity();  // no printer: no serial number, an empty memo
    NextSaveDialog first(InFolder("first.txt"));
    Click(window->Button3);
    ASSERT_TRUE(first.Answered());
    EXPECT_EQ(first.proposedName, "");
    EXPECT_EQ(FileBytes(InFolder("first.txt")), "");

    NextSaveDialog second({});
    Click(window->Button3);
    ASSERT_TRUE(second.Answered());
    EXPECT_EQ(second.proposedName, "first.txt");
}

TEST_F(IdentityExport, AfterACollectionWithoutPrinterTheEarlierNameGetsAnEmptyFile) {
    PlugIn();
    CollectIdentity();
    Unplug();
    CollectIdentity();

    NextSaveDialog dialog(InFolder("KorvexID_VKX2500123.txt"));
    Click(window->Button3);
    ASSERT_TRUE(dialog.Answered());
    EXPECT_EQ(dialog.proposedName, "KorvexID_VKX2500123.txt");
    EXPECT_EQ(FileBytes(InFolder("KorvexID_VKX2500123.txt")), "");
}

TEST_F(IdentityExport, AFileThatCannotBeWrittenIsReportedInAnErrorBox) {
    PlugIn();
    CollectIdentity();
    const qsizetype logLines = window->ListBox1->count();

    // The chosen folder goes away before the save, as when a memory stick is pulled out:
    // no account can write there, root included.
    ASSERT_TRUE(QDir(folder.path()).mkdir("stick"));
    const QString target = InFolder(QStringLiteral("stick/identity.txt"));
    std::optional<NextMessageBox> errorBox;
    NextSaveDialog dialog(target);
    dialog.onChosen = [&] {
        QDir(InFolder("stick")).removeRecursively();
        errorBox.emplace(QMessageBox::Ok);
    };
    Click(window->Button3);
    ASSERT_TRUE(dialog.Answered());
    ASSERT_TRUE(errorBox && errorBox->Answered());
    EXPECT_EQ(errorBox->icon, QMessageBox::Critical);
    EXPECT_TRUE(errorBox->text.contains(target)) << errorBox->text.toStdString();
    EXPECT_TRUE(FolderEntries().isEmpty()) << FolderEntries().join(" | ").toStdString();
    EXPECT_EQ(window->ListBox1->count(), logLines);
}

TEST_F(IdentityExport, ALinkUnderTheChosenNameIsNeverWrittenThrough) {
    PlugIn();
    CollectIdentity();
    // A link planted under the proposed name, pointing at another file of this user.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString victim = elsewhere.filePath("precious.txt");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    const QString planted = InFolder("KorvexID_VKX2500123.txt");
    ASSERT_TRUE(QFile::link(victim, planted));

    std::optional<NextMessageBox> errorBox;
    NextSaveDialog dialog(planted);
    dialog.onChosen = [&] { errorBox.emplace(QMessageBox::Ok); };
    Click(window->Button3);
    ASSERT_TRUE(dialog.Answered());
    ASSERT_TRUE(errorBox && errorBox->Answered());
    EXPECT_EQ(errorBox->icon, QMessageBox::Critical);
    EXPECT_TRUE(errorBox->text.contains("symbolic link")) << errorBox->text.toStdString();
    EXPECT_EQ(FileBytes(victim), "keep me");
    EXPECT_TRUE(QFileInfo(planted).isSymLink());
}

}  // namespace
