/*
 * Saves a short text under a name where something may already stand, once for each kind of file
 * system entry. Each row of the table makes its entry in a fresh temporary folder, and the loop
 * then calls the save. A successful save must leave a regular file with exactly the new text,
 * while a refusal must throw a CommandError with the full message and leave the entry's type
 * unchanged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "core/Errors.h"
#include "core/FileSave.h"

namespace {

// The placeholder keeps a file that cannot be opened distinct from an empty one.
QByteArray Contents(const QString& fileName) {
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

// Uses lstat, so a symbolic link reports its own type and not its target's. The result is 0 when
// nothing stands under the name.
mode_t TypeOf(const QString& fileName) {
    struct stat info {};
    return lstat(QFile::encodeName(fileName).constData(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// What may stand under the saved name, and what the save must make of it.
struct SaveTarget {
    const char* what;
    std::function<bool(const QString& name, const QString& folder)> make;  // false: skip
    bool saved;
    // Compared only when the save throws, so rows that expect success leave it empty.
    const char* reason;  // in the refusal's text
};

TEST(SaveFileNotThroughLink, ReplacesOnlyRegularFilesAndLeavesEverythingElseAsItWas) {
    const SaveTarget targets[] = {
        {"nothing", [](const QString&, const QString&) { return true; }, true, ""},
        {"a regular file",
         [](const QString& name, const QString&) {
             // The old text is longer than the six bytes saved later, so a tail left by writing
             // without truncation would show in the comparison.
             QFile file(name);
             return file.open(QIODevice::WriteOnly) && file.write("an older, longer text") > 0;
         },
         true, ""},
        {"a symbolic link",
         [](const QString& name, const QString& folder) {
             // The link needs a real target beside it, which makes this the row with two entries
             // and sets the limit checked at the end of the loop.
             QFile target(folder + "/elsewhere");
             return target.open(QIODevice::WriteOnly) && QFile::link(target.fileName(), name);
         },
         false, "it is a symbolic link"},
        {"a pipe",
         [](const QString& name, const QString&) {
             return mkfifo(QFile::encodeName(name).constData(), 0600) == 0;
         },
         false, "it is not a regular file but a pipe"},
        {"a character device like /dev/null",
         [](const QString& name, const QString&) {
             // Needs root; otherwise the row is skipped.
             return mknod(QFile::encodeName(name).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
         },
         false, "it is not a regular file but a device"},
        {"a folder", [](const QString& name, const QString&) { return QDir().mkdir(name); }, false,
         "it is a folder"},
    };
    for (const SaveTarget& target : targets) {
        SCOPED_TRACE(target.what);
        QTemporaryDir folder;
        const QString name = folder.filePath("KorvexID_A1.txt");
        if (!target.make(name, folder.path())) {
            std::printf("skipped: %s cannot be made here\n", target.what);
            continue;
        }
        const mode_t before = TypeOf(name);
        // A save that returns where a refusal is expected fails on the first check here, and a
        // refusal where success is expected fails in the handler.
        try {
            SaveFileNotThroughLink(name, "QUJD\r\n");
            EXPECT_TRUE(target.saved);
            EXPECT_EQ(TypeOf(name), mode_t(S_IFREG));
            EXPECT_EQ(Contents(name), "QUJD\r\n");
        } catch (const CommandError& error) {
            EXPECT_FALSE(target.saved) << error.Text().toStdString();
            EXPECT_EQ(error.Text(), "Cannot write the file \"" + name + "\": " + target.reason +
                                        ". Choose another name; nothing was written.");
            EXPECT_EQ(TypeOf(name), before);
        }
        // Nothing else was left in the folder: no temporary file, no second copy.
        EXPECT_LE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 2);
    }
}

}  // namespace
