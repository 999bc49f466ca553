#include "app/HandlerGuard.h"

#include <QMessageBox>

#include "core/Errors.h"
#include "core/SharedState.h"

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
    QMessageBox::critical(parent, QString::fromLatin1(kApplicationTitle), text);
}
