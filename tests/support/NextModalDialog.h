#pragma once

#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <functional>

class QWidget;

// Answers the next modal dialog that opens while this object lives, from a timer in the
// dialog's own event loop, so a test can drive code that blocks in exec(). Answers once.
class NextModalDialog {
public:
    explicit NextModalDialog(std::function<void(QWidget*)> answer);
    virtual ~NextModalDialog();
    NextModalDialog(const NextModalDialog&) = delete;
    NextModalDialog& operator=(const NextModalDialog&) = delete;

    bool Answered() const { return answered_; }

private:
    std::function<void(QWidget*)> answer_;
    QTimer timer_;
    bool answered_ = false;
};

// Answers the next message box with `button` (clicked like the user would) and keeps what it
// showed.
class NextMessageBox : public NextModalDialog {
public:
    explicit NextMessageBox(QMessageBox::StandardButton button);

    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Chooses `fileName` in the next file dialog and accepts it; an empty name cancels the dialog.
class NextFileDialog : public NextModalDialog {
public:
    explicit NextFileDialog(const QString& fileName);
};
