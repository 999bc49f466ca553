#include "app/HandlerGuard.h"

#include <QMessageBox>

#include "core/Errors.h"
#include "core/ProgramVersion.h"

void RunGuarded(QWidget* parent, const std::function<void()>& handler) {
    QString text;
    try {
        handler();
        return;
    } catch (const CommandError& error) {
        text = error.Text();
    } catch (const std::exception& error) {
        text = QString::fromLocal8Bit(error.what());
    }
    // Plain text: the error may carry a printer's answer, which must not be taken for markup.
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle), text,
                    QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
