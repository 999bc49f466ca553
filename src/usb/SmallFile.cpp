#include "usb/SmallFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

std::optional<QByteArray> ReadSmallFile(const QByteArray& path, qsizetype limit) {
    // Never waits for the writer of a pipe under the name (in a tree KORVEX_SYSFS_ROOT points at).
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    QByteArray text;
    char chunk[512];
    while (text.size() < limit) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        text.append(chunk, n);
    }
    close(fd);
    return text;
}
