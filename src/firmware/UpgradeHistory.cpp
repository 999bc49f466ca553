#include "firmware/UpgradeHistory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/Errors.h"
#include "core/RunContext.h"

namespace {

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Where programs keep state that outlives a run, as the XDG base directories have it: a relative
// XDG_STATE_HOME is to be ignored.
QString StateHome() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.isEmpty() && QDir::isAbsolutePath(state))
        return state;
    return QDir::homePath() + QStringLiteral("/.local/state");
}

// A JSON string with its quotes and escapes, as QJsonDocument writes it (it writes values only
// inside an array or an object).
QByteArray JsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

}  // namespace

QString TimeWithOffset(const QDateTime& time) {
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

namespace {

// Makes `folder` and each missing folder above it, readable by their owner only (as the base
// directories ask of the state folder itself); the reason when it cannot, or an empty text.
QString MakeFolders(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    for (qsizetype end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/')
            continue;
        if (::mkdir(path.left(end).constData(), 0700) != 0 && errno != EEXIST)
            return SystemError(errno);
    }
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return SystemError(errno);
    if (!S_ISDIR(info.st_mode))
        return SystemError(ENOTDIR);
    return {};
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Get() const { return fd_; }
    // Closes now; the reason when the close reports that the data did not reach the file.
    QString Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? QString() : SystemError(errno);
    }

private:
    int fd_;
};

// Opens the history file as `flags` say, never through a symbolic link, never waiting on a pipe,
// and only when it is a regular file: the descriptor, or -1 with the reason (and `missing` set
// when there is no file).
int OpenHistory(const QString& path, int flags, QString& reason, bool* missing = nullptr) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        const int error = errno;
        if (missing != nullptr)
            *missing = error == ENOENT;
        // A pipe nobody reads (or a device without its device) is no history either.
        reason = error == ELOOP   ? QStringLiteral("it is a symbolic link")
                 : error == ENXIO ? QStringLiteral("it is not a regular file")
                                  : SystemError(error);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = QStringLiteral("it is not a regular file");
        ::close(fd);
        return -1;
    }
    return fd;
}

// Takes the history's lock, which every append holds from its look at the file's end to the end
// of its write. Another program's append takes a moment; one that keeps the lock far longer (a
// stopped process) costs this record, not the upgrade's end. The reason when not, or empty.
QString LockHistory(int fd) {
    const QDeadlineTimer deadline(5000);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return SystemError(errno);
        if (deadline.hasExpired())
            return QStringLiteral("another program keeps it locked");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// Writes all of `bytes`, in one write unless the file takes only part of them; the reason when
// it cannot (the disk full, the file too large), or an empty text.
QString WriteAll(int fd, const QByteArray& bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return SystemError(errno);
        if (written == 0)
            return SystemError(ENOSPC);
        done += written;
    }
    return {};
}

// Appends `line` as a line of its own; the reason when it cannot, or an empty text.
QString AppendLine(const QString& path, const QByteArray& line) {
    if (const QString reason = MakeFolders(QFileInfo(path).path()); !reason.isEmpty())
        return reason;
    QString reason;
    Descriptor file(OpenHistory(path, O_RDWR | O_APPEND | O_CREAT, reason));
    if (file.Get() < 0)
        return reason;
    if (reason = LockHistory(file.Get()); !reason.isEmpty())
        return reason;
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0)
        return SystemError(errno);
    const off_t start = info.st_size;
    // A file whose last line has no line feed (another program's, or cut short by an older
    // version) gets one first: glued onto it, this record would be lost with it.
    char last = '\n';
    if (start > 0 && ::pread(file.Get(), &last, 1, start - 1) < 0)
        return SystemError(errno);
    if (reason = WriteAll(file.Get(), last == '\n' ? line : '\n' + line); !reason.isEmpty()) {
        // The part written goes again, so that the next record starts where this one did; should
        // even that fail, the next append starts on a line of its own all the same.
        [[maybe_unused]] const int truncated = ::ftruncate(file.Get(), start);
        return reason;
    }
    return file.Close();
}

}  // namespace

QString OutcomeWord(UpgradeOutcome outcome) {
    switch (outcome) {
        case UpgradeOutcome::Completed:
            return QStringLiteral("completed");
        case UpgradeOutcome::Failed:
            return QStringLiteral("failed");
        case UpgradeOutcome::Stopped:
            return QStringLiteral("stopped");
        case UpgradeOutcome::Verified:
            return QStringLiteral("verified");
        case UpgradeOutcome::NotVerified:
            return QStringLiteral("not-verified");
    }
    return {};
}

QString UpgradeHistoryFolder() {
    return QDir::cleanPath(StateHome() + QStringLiteral("/korvex-firmware"));
}

QString UpgradeHistoryPath() {
    return UpgradeHistoryFolder() + QStringLiteral("/upgrades.jsonl");
}

QByteArray UpgradeRecordLine(const UpgradeRecord& record) {
    const QList<std::pair<const char*, QByteArray>> members{
        {"time", JsonString(TimeWithOffset(record.time))},
        {"program", JsonString(record.program)},
        {"programVersion", JsonString(record.programVersion)},
        {"printerPath", JsonString(record.printerPath)},
        {"usbSerial", JsonString(record.usbSerial)},
        {"demo", record.printerWay == PrinterWay::Virtual ? QByteArray("true") : QByteArray()},
        {"printName", JsonString(record.printName)},
        {"firmwareBefore", JsonString(record.firmwareBefore)},
        {"firmwareAfter", JsonString(record.firmwareAfter)},
        {"file", JsonString(record.file)},
        {"fileBytes", QByteArray::number(record.fileBytes)},
        {"sha256", JsonString(record.sha256)},
        {"imageBytes", QByteArray::number(record.imageBytes)},
        {"sentBytes", QByteArray::number(record.sentBytes)},
        {"outcome", JsonString(OutcomeWord(record.outcome))},
    };
    // Written member by member: the keys keep the order a person reads the line in.
    QByteArray line = "{";
    for (const auto& [key, value] : members) {
        if (value.isEmpty())
            continue;  // a key only some records have
        if (line.size() > 1)
            line += ',';
        line += '"' + QByteArray(key) + "\":" + value;
    }
    return line + "}\n";
}

bool AppendUpgradeRecord(const UpgradeRecord& record,
                         const std::function<void(const QString& line)>& say) {
    if (record.printerWay == PrinterWay::Replay)
        return true;
    const QString path = UpgradeHistoryPath();
    const QString reason = AppendLine(path, UpgradeRecordLine(record));
    if (reason.isEmpty())
        return true;
    const QString line =
        QStringLiteral("The upgrade history could not be written to %1: %2.").arg(path, reason);
    if (say)
        say(line);
    return false;
}

QString MakeUpgradeHistoryFolder() {
    const QString folder = UpgradeHistoryFolder();
    if (const QString reason = MakeFolders(folder); !reason.isEmpty()) {
        throw CommandError(
            QStringLiteral("Cannot make the folder \"%1\": %2.").arg(folder, reason));
    }
    return folder;
}

std::optional<UpgradeHistory> ReadUpgradeHistory() {
    const QString path = UpgradeHistoryPath();
    QString reason;
    bool missing = false;
    const int fd = OpenHistory(path, O_RDONLY, reason, &missing);
    if (missing)
        return std::nullopt;
    QFile file;
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) {
            reason = file.errorString();
            ::close(fd);
        }
        throw CommandError(
            QStringLiteral("Cannot read the upgrade history \"%1\": %2.").arg(path, reason));
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw CommandError(QStringLiteral("Cannot read the upgrade history \"%1\": %2.")
                               .arg(path, file.errorString()));
    }
    return ParseUpgradeHistory(text);
}

UpgradeHistory ParseUpgradeHistory(const QByteArray& text) {
    UpgradeHistory history;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(lines[i]);
        if (document.isObject())
            history.records.append(document.object());
        else
            history.unreadableLines.append(i + 1);
    }
    return history;
}
