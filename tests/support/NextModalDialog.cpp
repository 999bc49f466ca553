/*
 * Answers modal dialogs while the code that opened them is blocked in exec(): the dialog's nested
 * event loop still fires the 10 ms timer, whose handler passes the active modal widget to a
 * callback. The derived classes supply callbacks that read a message box or fill in a file dialog,
 * and close a dialog of another type so that the test does not hang.
 */
#include "support/NextModalDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QPushButton>

NextModalDialog::NextModalDialog(std::function<void(QWidget*)> answer)
    : answer_(std::move(answer)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr)
            return;
        // Stopped before the answer runs: an answer that spins an event loop could otherwise be
        // called again by the next tick.
        timer_.stop();
        answered_ = true;
        answer_(dialog);
    });
    timer_.start();
}

NextModalDialog::~NextModalDialog() = default;

// The callback writes to members constructed after the base class, which works because the timer
// fires only once an event loop runs.
NextMessageBox::NextMessageBox(QMessageBox::StandardButton button)
    : NextModalDialog([this, button](QWidget* dialog) {
          auto* box = qobject_cast<QMessageBox*>(dialog);
          if (box == nullptr) {
              dialog->close();
              return;
          }
          title = box->windowTitle();
          text = box->text();
          icon = box->icon();
          buttons = box->standardButtons();
          defaultButton = box->defaultButton() ? box->standardButton(box->defaultButton())
                                               : QMessageBox::NoButton;
          if (QAbstractButton* target = box->button(button)) {
              target->click();
          } else {
              box->done(button);
          }
      }) {}

NextFileDialog::NextFileDialog(const QString& fileName)
    : NextModalDialog([fileName](QWidget* dialog) {
          auto* files = qobject_cast<QFileDialog*>(dialog);
          if (files == nullptr || fileName.isEmpty()) {
              if (files != nullptr)
                  files->reject();
              else
                  dialog->close();
              return;
          }
          // The dialog leaves its file name box alone while that box has the focus.
          if (QWidget* focused = files->focusWidget())
              focused->clearFocus();
          files->selectFile(fileName);
          // accept() is protected in QFileDialog but public in QDialog; the virtual call still
          // runs QFileDialog's own version.
          static_cast<QDialog*>(files)
              ->accept();  // QFileDialog hides it; the dialog checks the name
          if (files->isVisible())
              files->reject();  // a name it refused: fail, do not hang
      }) {}
