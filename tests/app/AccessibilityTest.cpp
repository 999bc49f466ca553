#include <gtest/gtest.h>

#include <QAccessible>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "app/TForm1.h"
#include "support/QtPrinters.h"
#include "support/WindowStateReset.h"

namespace {

// The objects a screen reader reaches from `node`: it does not go into what is not shown.
void CollectShown(QAccessibleInterface* node, QObjectList& shown) {
    if (node == nullptr || node->state().invisible)
        return;
    shown.append(node->object());
    for (int i = 0; i < node->childCount(); ++i) CollectShown(node->child(i), shown);
}

class WindowAccessibility : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<TForm1>(QStringList{"KorvexFirmwareUpgrade"});
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    WindowStateReset sharedState;
    std::unique_ptr<TForm1> window;
};

// The two memos and the list look alike to a screen reader unless their names tell them apart.
TEST_F(WindowAccessibility, TheTextAreasAndTheProgressBarHaveNamesOfTheirOwn) {
    const struct {
        QWidget* control;
        const char* name;
        QAccessible::Role role;
    } cases[] = {
        {window->Memo1, "Printer ID", QAccessible::EditableText},
        {window->ListBox1, "Event log", QAccessible::List},
        {window->ProgressBar1, "Progress", QAccessible::ProgressBar},
        {window->Memo2, "Settings reply", QAccessible::EditableText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control->objectName().toStdString());
        window->PageControl1->setCurrentWidget(c.control->parentWidget());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.control);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), c.name);
        EXPECT_EQ(accessible->role(), c.role);
        EXPECT_FALSE(accessible->state().invisible);
        QObjectList shown;
        CollectShown(QAccessible::queryAccessibleInterface(window.get()), shown);
        EXPECT_TRUE(shown.contains(c.control));
    }
}

// The hidden buttons must not be announced, least of all as a second "Upgrade Firmware" or
// "Get Printer ID" beside the real ones.
TEST_F(WindowAccessibility, HiddenButtonsAreNotExposed) {
    const struct {
        QPushButton* button;
        QWidget* page;
    } hidden[] = {
        {window->Button2, window->TabSheet1},
        {window->Button4, window->TabSheet1},
        {window->Button8, window->TabSheet2},
        {window->Button11, window->TabSheet2},
    };
    for (const auto& h : hidden) {
        SCOPED_TRACE(h.button->objectName().toStdString());
        window->PageControl1->setCurrentWidget(h.page);
        ASSERT_TRUE(h.page->isVisible());
        EXPECT_FALSE(h.button->isVisible());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(h.button);
        ASSERT_NE(accessible, nullptr);
        EXPECT_TRUE(accessible->state().invisible);
        EXPECT_TRUE(h.button->accessibleName().isEmpty());
        QObjectList shown;
        CollectShown(QAccessible::queryAccessibleInterface(window.get()), shown);
        EXPECT_FALSE(shown.contains(h.button));
    }
    // Button12 has a handler and nothing else: no control to expose.
    EXPECT_EQ(window->findChild<QWidget*>("Button12"), nullptr);
}

}  // namespace
