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

// An answer from the printer that cannot be read: a value that does not convert, an answer
// longer than any answer may be. Text() is the window's report; Sentence() says the same in one
// plain sentence for a technician at the command line, without the printer's raw bytes.
class PrinterAnswerError : public CommandError {
public:
    PrinterAnswerError(const QString& text, const QString& sentence)
        : CommandError(text), sentence_(sentence) {}
    QString Sentence() const { return sentence_; }

private:
    QString sentence_;
};

// The printer sent nothing within the wait for its answer, or did not take a request within the
// write wait: the command ends at that request (an empty answer that did come is no such error).
// Text() is the wait's own line, e.g. "The printer did not answer within 5000 ms".
class PrinterSilenceError : public CommandError {
public:
    using CommandError::CommandError;
};

// The program was asked to stop (a signal, a confirmed close) while the command waited for the
// printer: the command ends there.
class CommandStopped : public CommandError {
public:
    CommandStopped()
        : CommandError(QStringLiteral("The command was stopped while it waited for the printer.")) {
    }
};
