#pragma once

#include <QPointer>
#include <functional>

class QFileDialog;
class QWidget;

// A file chooser built the first time it is used, not when the window is created: building a
// file dialog costs more than the whole rest of the window, and most runs never open one. Once
// built it stays for the run, so it opens where it was last used. Reads like a QFileDialog*.
class LazyFileDialog {
public:
    using Setup = std::function<void(QFileDialog*)>;

    // `setup` gives the new dialog (a child of `parent`) its name, mode, filters and options.
    LazyFileDialog(QWidget* parent, Setup setup);
    LazyFileDialog(const LazyFileDialog&) = delete;
    LazyFileDialog& operator=(const LazyFileDialog&) = delete;

    // Building on first use is not a change the caller can see: these are const.
    QFileDialog* get() const;
    QFileDialog* operator->() const { return get(); }
    operator QFileDialog*() const { return get(); }

    // Whether the dialog has been built yet.
    bool Built() const { return !dialog_.isNull(); }

private:
    QWidget* parent_;
    Setup setup_;
    mutable QPointer<QFileDialog> dialog_;
};
