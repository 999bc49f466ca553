#include "usb/DeviceHolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <vector>

#include "usb/SmallFile.h"

// Every process lists its open files as links under /proc/PID/fd. Following such a link gives
// the file itself, so the holder is found by the file's identity, not by the spelling of its
// path: a node reached through a symbolic link, or opened by a program in a container, is
// still the same file.

namespace {

// The kernel cuts a command name to this many bytes.
constexpr qsizetype kCommandNameLength = 15;

// The same file: the same device when both are device nodes (a program may open the printer
// through a node of its own, as in a container), otherwise the same inode.
bool SameFile(const struct stat& a, const struct stat& b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode))
        return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The process's command name. A name the kernel may have cut short ("KorvexFirmwareU") is
// completed from the program's own name in its command line when that starts the same way.
QString CommandName(const QByteArray& processDir) {
    QByteArray name = ReadSmallFile(processDir + "/comm", 4096).value_or(QByteArray());
    while (name.endsWith('\n')) name.chop(1);
    if (name.size() == kCommandNameLength) {
        QByteArray program = ReadSmallFile(processDir + "/cmdline", 4096).value_or(QByteArray());
        program.truncate(program.indexOf('\0') < 0 ? program.size() : program.indexOf('\0'));
        program = program.mid(program.lastIndexOf('/') + 1);
        if (program.startsWith(name))
            name = program;
    }
    return QFile::decodeName(name);
}

// The process numbers under the process tree, in ascending order.
std::vector<qint64> ProcessNumbers(const QByteArray& procRoot) {
    std::vector<qint64> numbers;
    DIR* dir = opendir(procRoot.constData());
    if (dir == nullptr)
        return numbers;
    while (const dirent* entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.isEmpty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;  // "self", "sys", ...: not a process
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (ok && pid > 0)
            numbers.push_back(pid);
    }
    closedir(dir);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Whether one of the process's open files is `target`. A process this user may not look into,
// or one that ended meanwhile, holds nothing as far as we can tell.
bool HoldsFile(const QByteArray& processDir, const struct stat& target) {
    const QByteArray fdDir = processDir + "/fd";
    DIR* dir = opendir(fdDir.constData());
    if (dir == nullptr)
        return false;
    bool holds = false;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat file {};
        if (stat((fdDir + '/' + entry->d_name).constData(), &file) == 0 && SameFile(file, target)) {
            holds = true;
            break;
        }
    }
    closedir(dir);
    return holds;
}

}  // namespace

std::optional<DeviceHolder> FindDeviceHolder(const QByteArray& node, const QString& procRoot) {
    struct stat target {};
    if (node.isEmpty() || stat(node.constData(), &target) != 0)
        return std::nullopt;
    const QByteArray root = QFile::encodeName(procRoot);
    // This program's own descriptors are not "another program"; its claim already keeps two of
    // its commands apart.
    const qint64 self = getpid();
    for (const qint64 pid : ProcessNumbers(root)) {
        if (pid == self)
            continue;
        const QByteArray processDir = root + '/' + QByteArray::number(pid);
        if (HoldsFile(processDir, target))
            return DeviceHolder{pid, CommandName(processDir)};
    }
    return std::nullopt;
}

bool IsPrintService(const DeviceHolder& holder) {
    // The IPP-over-USB daemon, the print system's scheduler, and its usb backend, which runs as
    // a program named "usb" while it prints.
    return holder.name == QLatin1StringView("ipp-usb") ||
           holder.name == QLatin1StringView("cupsd") || holder.name == QLatin1StringView("usb");
}

QString HolderText(const DeviceHolder& holder) {
    const QString process = QStringLiteral("process %1").arg(holder.pid);
    return holder.name.isEmpty() ? process : holder.name + QStringLiteral(", ") + process;
}
