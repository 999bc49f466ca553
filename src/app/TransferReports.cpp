#include "app/TransferReports.h"

#include <QDeadlineTimer>

quint64 TransferReports::Post(const TransferReport& report, std::chrono::milliseconds grace,
                              bool& wake) {
    QMutexLocker lock(&mutex_);
    if (!behind_) {
        QDeadlineTimer deadline(grace);
        while (shownUpTo_ < made_ && !deadline.hasExpired()) shown_.wait(&mutex_, deadline);
        behind_ = shownUpTo_ < made_;
    }
    if (!waiting_.empty() && waiting_.back().second.statusText.isEmpty() &&
        waiting_.back().second.finished == 0)
        waiting_.pop_back();
    wake = waiting_.empty();
    waiting_.emplace_back(++made_, report);
    return made_;
}

void TransferReports::WaitShown(quint64 number, const std::function<bool()>& giveUp) {
    QMutexLocker lock(&mutex_);
    while (shownUpTo_ < number && !(giveUp && giveUp())) shown_.wait(&mutex_, 20);
}

std::optional<std::pair<quint64, TransferReport>> TransferReports::Take() {
    QMutexLocker lock(&mutex_);
    if (waiting_.empty())
        return std::nullopt;
    std::pair<quint64, TransferReport> next = waiting_.front();
    waiting_.pop_front();
    return next;
}

void TransferReports::Shown(quint64 number) {
    QMutexLocker lock(&mutex_);
    shownUpTo_ = std::max(shownUpTo_, number);
    if (shownUpTo_ == made_)
        behind_ = false;
    shown_.wakeAll();
}
