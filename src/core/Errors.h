#pragma once

#include <QString>
#include <stdexcept>

// An error that ends the command it occurs in: a discovery failure of the operating system, a
// value that does not convert, a file that cannot be read or written, a failed inflate. The
// handler guard shows its text in a message box and the window carries on.
class CommandError : public std::runtime_error {
public:
    explicit CommandError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString Text() const { return QString::fromStdString(what()); }
};
