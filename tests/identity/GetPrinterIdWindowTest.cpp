#include <QClipboard>
#include <QGuiApplication>

#include "app/SharedState.h"
#include "support/PrinterWindowTest.h"

namespace {

class GetPrinterId : public PrinterWindowTest {};

TEST_F(GetPrinterId, AHealthyPrinterGivesAnIdentityTextToCopy) {
    PlugIn();
    Click(window->Button9);
    const QByteArray text = QByteArray::fromBase64(window->Memo1->toPlainText().toLatin1());
    EXPECT_TRUE(text.endsWith("::5.2")) << text.constData();
    EXPECT_EQ(window->ProgressBar1->value(), 100);
    EXPECT_FALSE(PrinterSerial.isEmpty());
    EXPECT_TRUE(window->Button1->isEnabled() && window->Button3->isEnabled() &&
                window->Button9->isEnabled() && window->Button10->isEnabled());

    Click(window->Button1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), window->Memo1->toPlainText() + "\r\n");
    EXPECT_EQ(LogMessages().last(), "Copied to clipboard.");
}

}  // namespace
