#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>
#include <functional>

#include "app/HandlerGuard.h"
#include "support/NextModalDialog.h"
#include "support/PrinterWindowTest.h"
#include "support/QtPrinters.h"

namespace {

const QString kMemoBefore = QStringLiteral("left by the technician");
const QString kBusy =
    QStringLiteral("The printer is busy with another command. Try again when it has finished.");

// A whole request as the printer must receive it, built here without the program's builders:
// the PJL envelope, the 16-byte command block (its parameter bytes given in hexadecimal), the
// data, and the PJL exit.
QByteArray ExpectedRequest(const char* blockHex, const QByteArray& data = {}) {
    const QByteArray block = QByteArray::fromHex(blockHex);
    EXPECT_EQ(block.size(), 16) << blockHex;
    return QByteArray("\x1b%-12345X@PJL ENTER LANGUAGE=ACL\r\n") + block + data +
           QByteArray("\x1b%-12345X");
}

class PrinterSettings : public PrinterWindowTest {
protected:
    void SetUp() override {
        PrinterWindowTest::SetUp();
        window->PageControl1->setCurrentWidget(window->TabSheet2);
        window->Memo2->setPlainText(kMemoBefore);
    }

    // Each settings command as the technician starts it. The hidden buttons cannot be clicked;
    // their handlers run the way a bound click runs them.
    std::function<void()> SetLanguage(int index) {
        return [this, index] {
            window->ComboBox1->setCurrentIndex(index);
            Click(window->Button5);
        };
    }
    std::function<void()> PrintPage(int index) {
        return [this, index] {
            window->ComboBox2->setCurrentIndex(index);
            Click(window->Button6);
        };
    }
    std::function<void()> SetSleepTime(const QString& text) {
        return [this, text] {
            window->ComboBox3->setEditText(text);
            Click(window->Button7);
        };
    }
    std::function<void()> FactoryReset() { return RunHidden(&TForm1::Button8Click); }
    std::function<void()> ClearPageCounters() { return RunHidden(&TForm1::Button11Click); }

private:
    std::function<void()> RunHidden(void (TForm1::*handler)(QObject*)) {
        return [this, handler] {
            RunGuarded(window.get(), [&] { (window.get()->*handler)(nullptr); });
        };
    }
};

TEST_F(PrinterSettings, EachCommandSendsExactlyItsRequestAndClosesThePrinter) {
    struct Case {
        const char* what;
        std::function<void()> run;
        QByteArray request;
        QString memo;
    } cases[] = {
        {"sleep 15", SetSleepTime("15"), ExpectedRequest("00ACFF82000F00000000000000000000"),
         "Set Sleep Time: 0000"},
        {"sleep after a blank", SetSleepTime(" 30"),
         ExpectedRequest("00ACFF82001E00000000000000000000"), "Set Sleep Time: 0000"},
        {"sleep 300, low 8 bits", SetSleepTime("300"),
         ExpectedRequest("00ACFF82002C00000000000000000000"), "Set Sleep Time: 0000"},
        {"sleep -1", SetSleepTime("-1"), ExpectedRequest("00ACFF8200FF00000000000000000000"),
         "Set Sleep Time: 0000"},
        {"page 3", PrintPage(3), ExpectedRequest("00ACFF84000300000000000000000000"), kMemoBefore},
        {"page with none selected", PrintPage(-1),
         ExpectedRequest("00ACFF8400FF00000000000000000000"), kMemoBefore},
        {"clear page counters", ClearPageCounters(),
         ExpectedRequest("00ACFF00000100000000000000000000"), "Clear Page Counter: OK"},
        {"language 2", SetLanguage(2),
         ExpectedRequest("00ACFF20001C00000000000000000000", "OID_PLATFORM_LANGUAGE_CODE=2"),
         kMemoBefore},
        {"factory reset", FactoryReset(),
         ExpectedRequest("00ACFF20001B00000000000000000000", "OID_PLATFORM_RESTORE_FLAG=1"),
         kMemoBefore},
    };

    PlugIn();
    // One printer for all cases: a command that left the device open would make the next
    // connection fail.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        printer.ClearRecords();
        window->Memo2->setPlainText(kMemoBefore);
        c.run();
        ASSERT_TRUE(WaitFor([&] { return !printer.Requests().isEmpty(); }));
        const QList<AclRequestRecord> requests = printer.Requests();
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].raw.toHex(' '), c.request.toHex(' '));
        EXPECT_EQ(window->Memo2->toPlainText(), c.memo);
        EXPECT_FALSE(LogMessages().contains(kBusy));
    }
}

TEST_F(PrinterSettings, RepliesAreShownInMemo2) {
    struct Case {
        AclCommand command;
        const char* payloadHex;
        bool silent;
        QString memo;
    } cases[] = {
        {AclCommand::SetSleepTime, "0001", false, "Set Sleep Time: 0001"},
        {AclCommand::SetSleepTime, "ff0a", false, "Set Sleep Time: FF0A"},
        {AclCommand::SetSleepTime, "", true, "Set Sleep Time: "},
        {AclCommand::ClearPageCounters, "4f4b", false, "Clear Page Counter: OK"},
        // As received: a NUL byte and a byte above 7F stay one character each.
        {AclCommand::ClearPageCounters, "4f00e9", false,
         QStringLiteral("Clear Page Counter: O") + QChar(0) + QChar(0xE9)},
        {AclCommand::ClearPageCounters, "", true, "Clear Page Counter: "},
    };
    PlugIn();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memo.toStdString());
        if (c.silent)
            printer.SetNoReply(c.command);
        else {
            printer.ClearRawAnswer(c.command);
            printer.SetReplyPayload(c.command, QByteArray::fromHex(c.payloadHex));
        }
        window->Memo2->setPlainText(kMemoBefore);
        (c.command == AclCommand::SetSleepTime ? SetSleepTime("15") : ClearPageCounters())();
        EXPECT_EQ(window->Memo2->toPlainText(), c.memo);
    }
}

TEST_F(PrinterSettings, LanguageWithNothingSelectedOnlyAsksForOne) {
    PlugIn();
    const QStringList logBefore = LogMessages();
    NextMessageBox box(QMessageBox::Ok);
    Click(window->Button5);
    ASSERT_TRUE(box.Answered());
    EXPECT_EQ(box.text, "Select Language!");
    EXPECT_TRUE(printer.Requests().isEmpty());
    EXPECT_EQ(LogMessages(), logBefore);
    EXPECT_EQ(window->Memo2->toPlainText(), kMemoBefore);
}

TEST_F(PrinterSettings, ASleepTimeThatIsNotANumberStopsBeforeThePrinter) {
    PlugIn();
    const QStringList logBefore = LogMessages();
    for (const char* text : {"abc", "15 ", ""}) {
        SCOPED_TRACE(text);
        window->ComboBox3->setEditText(text);
        NextMessageBox box(QMessageBox::Ok);
        Click(window->Button7);
        ASSERT_TRUE(box.Answered());
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_TRUE(box.text.contains(QStringLiteral("\"%1\"").arg(text)))
            << box.text.toStdString();
    }
    EXPECT_TRUE(printer.Requests().isEmpty());
    EXPECT_EQ(LogMessages(), logBefore);
    EXPECT_EQ(window->Memo2->toPlainText(), kMemoBefore);

    // The command works again once the text is a number.
    window->ComboBox3->setEditText("60");
    Click(window->Button7);
    ASSERT_EQ(printer.Requests().size(), 1);
    EXPECT_EQ(printer.Requests()[0].parameters, QByteArray::fromHex("003C00000000000000000000"));
}

TEST_F(PrinterSettings, WithoutAPrinterEachCommandOnlySaysSo) {
    const std::function<void()> commands[] = {SetLanguage(2), PrintPage(3), SetSleepTime("15"),
                                              FactoryReset(), ClearPageCounters()};
    for (const auto& command : commands) {
        const QStringList logBefore = LogMessages();
        command();
        EXPECT_EQ(LogMessages(), logBefore + QStringList{"USB Printer is not found!"});
        EXPECT_EQ(window->Memo2->toPlainText(), kMemoBefore);
    }
}

TEST_F(PrinterSettings, NoCommandStartsWhileGetPrinterIdHoldsThePrinter) {
    PlugIn();
    // Get Printer ID lets the window handle events between its steps; a settings click that
    // arrives then must leave the printer to it.
    int settingsClicks = 0;
    QObject::connect(window->ProgressBar1, &QProgressBar::valueChanged, window.get(),
                     [&](int value) {
                         if (value != 15)
                             return;
                         window->ComboBox3->setEditText("15");
                         window->Button7->click();
                         ClearPageCounters()();
                         ++settingsClicks;
                     });
    window->PageControl1->setCurrentIndex(0);
    Click(window->Button9);
    ASSERT_EQ(settingsClicks, 1);
    EXPECT_EQ(LogMessages().count(kBusy), 2);
    EXPECT_EQ(window->Memo2->toPlainText(), kMemoBefore);
    EXPECT_FALSE(window->Memo1->toPlainText().isEmpty());
    for (const AclRequestRecord& request : printer.Requests()) {
        EXPECT_NE(request.code, AclCode(AclCommand::SetSleepTime));
        EXPECT_NE(request.code, AclCode(AclCommand::ClearPageCounters));
    }

    // Once Get Printer ID has finished, the printer is free again.
    window->PageControl1->setCurrentWidget(window->TabSheet2);
    Click(window->Button7);
    EXPECT_EQ(window->Memo2->toPlainText(), "Set Sleep Time: 0000");
}

// The technician's keys in a combo box's text: select what is there, type, perhaps press Enter.
void TypeInto(QComboBox* combo, const QString& typed, bool enter) {
    QLineEdit* text = combo->lineEdit();
    QTest::mouseClick(text, Qt::LeftButton);
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(text, typed);
    if (enter)
        QTest::keyClick(text, Qt::Key_Return);
}

// What is typed is what is sent: no completion from the items ("1" is not "15"), and Enter
// chooses an item only when the text is one; it never adds an item.
TEST_F(PrinterSettings, TypedTextsAreSentAsTyped) {
    const QString selectLanguage = QStringLiteral("Select Language!");
    struct Case {
        const char* typed;
        bool enter;
        QComboBox* combo;
        QPushButton* button;
        QByteArray request;
        QString message;
    } const cases[] = {
        {"1", false, window->ComboBox3, window->Button7,
         ExpectedRequest("00ACFF82000100000000000000000000"), ""},
        {"3", false, window->ComboBox3, window->Button7,
         ExpectedRequest("00ACFF82000300000000000000000000"), ""},
        {"6", true, window->ComboBox3, window->Button7,
         ExpectedRequest("00ACFF82000600000000000000000000"), ""},
        {"7", true, window->ComboBox1, window->Button5,
         ExpectedRequest("00ACFF20001C00000000000000000000", "OID_PLATFORM_LANGUAGE_CODE=7"), ""},
        {"12", true, window->ComboBox1, window->Button5, {}, selectLanguage},
        {"3", true, window->ComboBox2, window->Button6,
         ExpectedRequest("00ACFF84000300000000000000000000"), ""},
        {"15", true, window->ComboBox2, window->Button6,
         ExpectedRequest("00ACFF8400FF00000000000000000000"), ""},
    };
    PlugIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.combo->objectName().toStdString() + " <- " + c.typed +
                     (c.enter ? " Enter" : ""));
        printer.ClearRecords();
        // Each case starts from the choice the window opens with.
        c.combo->setCurrentIndex(c.combo == window->ComboBox3 ? 0 : -1);
        const int items = c.combo->count();

        TypeInto(c.combo, c.typed, c.enter);
        EXPECT_EQ(c.combo->count(), items);
        NextMessageBox box(QMessageBox::Ok);
        Click(c.button);

        EXPECT_EQ(c.combo->currentText(), c.typed);
        if (c.message.isEmpty()) {
            EXPECT_FALSE(box.Answered());
            ASSERT_TRUE(WaitFor([&] { return !printer.Requests().isEmpty(); }));
            EXPECT_EQ(printer.Requests()[0].raw.toHex(' '), c.request.toHex(' '));
        } else {
            EXPECT_TRUE(box.Answered());
            EXPECT_EQ(box.text, c.message);
            EXPECT_TRUE(printer.Requests().isEmpty());
        }
    }
}

// Typing over a chosen item, without Enter, changes the choice to what the box shows: the item
// whose text it is, letter for letter, or none at all, as if nothing had been chosen.
TEST_F(PrinterSettings, TypingOverAChosenItemSendsWhatTheBoxShows) {
    // Where the keys go in the chosen item's text: over all of it, after it, before it.
    const QKeyCombination over = Qt::ControlModifier | Qt::Key_A;
    const QKeyCombination after = Qt::Key_End;
    const QKeyCombination before = Qt::Key_Home;
    const auto language = [](const char* code) {
        return ExpectedRequest("00ACFF20001C00000000000000000000",
                               QByteArray("OID_PLATFORM_LANGUAGE_CODE=") + code);
    };
    const auto page = [](const char* byteHex) {
        return ExpectedRequest(QByteArray("00ACFF8400") + byteHex + "00000000000000000000");
    };
    struct Case {
        QComboBox* combo;
        QPushButton* button;
        int chosen;
        QKeyCombination where;
        const char* keys;
        const char* shown;
        QByteArray request;  // none: the language command asks for a language instead
    } const cases[] = {
        {window->ComboBox1, window->Button5, 2, over, "7", "7", language("7")},
        {window->ComboBox1, window->Button5, 2, after, "7", "27", {}},
        // "1" on the way is an item, "12" is none.
        {window->ComboBox1, window->Button5, 2, over, "12", "12", {}},
        // The cursor stays where the technician types.
        {window->ComboBox1, window->Button5, 2, before, "13", "132", {}},
        {window->ComboBox1, window->Button5, 2, over, " 7", " 7", {}},
        // Away from the chosen item's text and back to it.
        {window->ComboBox1, window->Button5, 2, after, "7\b", "2", language("2")},
        {window->ComboBox2, window->Button6, 3, over, "5", "5", page("05")},
        {window->ComboBox2, window->Button6, 3, after, "a", "3a", page("FF")},
        {window->ComboBox2, window->Button6, 3, over, "15", "15", page("FF")},
        {window->ComboBox2, window->Button6, 3, over, "7 ", "7 ", page("FF")},
    };
    PlugIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.combo->objectName().toStdString() + " shows " + c.shown);
        printer.ClearRecords();
        c.combo->setCurrentIndex(c.chosen);
        QLineEdit* text = c.combo->lineEdit();
        QTest::mouseClick(text, Qt::LeftButton);
        QTest::keyClick(text, c.where.key(), c.where.keyboardModifiers());
        QTest::keyClicks(text, c.keys);
        EXPECT_EQ(text->text(), c.shown);

        NextMessageBox box(QMessageBox::Ok);
        Click(c.button);
        if (c.request.isEmpty()) {
            EXPECT_TRUE(box.Answered());
            EXPECT_EQ(box.text, "Select Language!");
            EXPECT_TRUE(printer.Requests().isEmpty());
        } else {
            EXPECT_FALSE(box.Answered());
            ASSERT_TRUE(WaitFor([&] { return !printer.Requests().isEmpty(); }));
            EXPECT_EQ(printer.Requests()[0].raw.toHex(' '), c.request.toHex(' '));
        }
    }
}

TEST_F(PrinterSettings, PrintInternalPageGivesThePrinterTimeBeforeClosing) {
    PlugIn();
    window->ComboBox2->setCurrentIndex(0);
    QElapsedTimer timer;
    timer.start();
    Click(window->Button6);
    EXPECT_GE(timer.elapsed(), 100);
    EXPECT_TRUE(WaitFor([&] { return printer.Requests().size() == 1; }));
}

}  // namespace
