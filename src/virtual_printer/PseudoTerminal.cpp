#include "virtual_printer/PseudoTerminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {
QString Failure(const char* step) {
    return QStringLiteral("%1: %2").arg(QLatin1String(step),
                                        QString::fromLocal8Bit(strerror(errno)));
}
}  // namespace

PseudoTerminal::PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        error_ = Failure("posix_openpt");
        return;
    }
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        error_ = Failure("pseudo-terminal set-up");
        HangUp();
        return;
    }
    slavePath_ = QFile::decodeName(name);
    keptSlave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (keptSlave_ < 0 || tcgetattr(keptSlave_, &mode) != 0) {
        error_ = Failure("pseudo-terminal slave");
        HangUp();
        return;
    }
    // A printer link carries bytes, not lines: no echo, no line editing, no CR/LF translation,
    // no signal characters.
    cfmakeraw(&mode);
    if (tcsetattr(keptSlave_, TCSANOW, &mode) != 0) {
        error_ = Failure("raw mode");
        HangUp();
        return;
    }
    // The printer side never blocks on the host: it waits with poll.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() {
    HangUp();
}

void PseudoTerminal::HangUp() {
    if (master_ >= 0)
        close(master_);
    if (keptSlave_ >= 0)
        close(keptSlave_);
    master_ = -1;
    keptSlave_ = -1;
}
