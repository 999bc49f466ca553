#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QMap>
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

// The contents of every file in `folder` but `name`, by file name.
QMap<QString, QByteArray> OthersIn(const QString& folder, const QString& name) {
    QMap<QString, QByteArray> others;
    for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot)) {
        if (QDir(folder).filePath(entry) != name)
            others.insert(entry, Contents(QDir(folder).filePath(entry)));
    }
    return others;
}

// Both ways to write a file in place of a name: saved whole, and begun to be written as it
// happens (a recording).
TEST(SaveFileNotThroughLink, ReplacesOnlyRegularFilesAndLeavesEverythingElseAsItWas) {
    const SaveTarget targets[] = {
        {"nothing", [](const QString&, const QString&) { return true; }, true, ""},
        {"a regular file",
         [](const QString& name, const QString&) {
             QFile file(name);
             return file.open(QIODevice::WriteOnly) && file.write("an older, longer text") > 0;
         },
         true, ""},
        {"a regular file with a second name",
         [](const QString& name, const QString& folder) {
             QFile file(name);
             return file.open(QIODevice::WriteOnly) && file.write("an older, longer text") > 0 &&
                    link(QFile::encodeName(name).constData(),
                         QFile::encodeName(folder + "/second name").constData()) == 0;
         },
         true, ""},
        {"a symbolic link",
         [](const QString& name, const QString& folder) {
             QFile target(folder + "/elsewhere");
             return target.open(QIODevice::WriteOnly) && target.write("elsewhere") > 0 &&
                    QFile::link(target.fileName(), name);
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
    const std::pair<const char*, std::function<QString(const QString&)>> writers[] = {
        {"saved",
         [](const QString& name) {
             try {
                 SaveFileNotThroughLink(name, "QUJD\r\n");
                 return QString();
             } catch (const CommandError& error) {
                 return error.Text();
             }
         }},
        {"grown",
         [](const QString& name) {
             GrowingFile file;
             const QString reason = file.Create(name, "QUJD\r\n");
             return reason.isEmpty() ? QString()
                                     : "Cannot write the file \"" + name + "\": " + reason +
                                           ". Choose another name; nothing was written.";
         }},
    };
    for (const auto& [how, write] : writers) {
        for (const SaveTarget& target : targets) {
            SCOPED_TRACE(std::string(how) + " onto " + target.what);
            QTemporaryDir folder;
            const QString name = folder.filePath("KorvexID_A1.txt");
            if (!target.make(name, folder.path())) {
                std::printf("skipped: %s cannot be made here\n", target.what);
                continue;
            }
            const mode_t before = TypeOf(name);
            const QMap<QString, QByteArray> others = OthersIn(folder.path(), name);
            const QString error = write(name);
            if (error.isEmpty()) {
                EXPECT_TRUE(target.saved);
                EXPECT_EQ(TypeOf(name), mode_t(S_IFREG));
                EXPECT_EQ(Contents(name), "QUJD\r\n");
            } else {
                EXPECT_FALSE(target.saved) << error.toStdString();
                EXPECT_EQ(error, "Cannot write the file \"" + name + "\": " + target.reason +
                                     ". Choose another name; nothing was written.");
                EXPECT_EQ(TypeOf(name), before);
            }
            // Every other file as it was (a second name of the old file, a link's target), and
            // nothing new beside them: no temporary file, no second copy.
            EXPECT_EQ(OthersIn(folder.path(), name), others);
        }
    }
}

}  // namespace
