#include "recording/BlockStreamHasher.h"

namespace {

// How much may wait to be hashed before the sender waits for the thread: the hash is several
// times faster than any printer takes data, so this is reached only on a machine that is busy.
constexpr qsizetype kMostQueuedBytes = 8 * 1024 * 1024;

}  // namespace

BlockStreamHasher::~BlockStreamHasher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void BlockStreamHasher::Push(Item item) {
    std::unique_lock lock(mutex_);
    if (!thread_.joinable())
        thread_ = std::thread([this] { Run(); });
    changed_.wait(lock, [this] { return queuedBytes_ < kMostQueuedBytes; });
    queuedBytes_ += item.block.size();
    items_.push_back(std::move(item));
    changed_.notify_all();
}

void BlockStreamHasher::Add(const char* data, qsizetype size) {
    Push({QByteArray(data, size), std::nullopt, 0});
}

void BlockStreamHasher::Checkpoint(JsonLine fields, qint64 taken) {
    Push({QByteArray(), std::move(fields), taken});
}

QByteArray BlockStreamHasher::Drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return items_.empty() && !busy_; });
    return stream_.Result();
}

void BlockStreamHasher::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !items_.empty(); });
        if (items_.empty())
            return;
        Item item = std::move(items_.front());
        items_.pop_front();
        busy_ = true;
        lock.unlock();
        if (item.fields) {
            item.fields->Add("sha256", HexOf(stream_.Result())).Add("taken", item.taken);
            file_.WriteEvent("blocks", *item.fields);
        } else {
            stream_.AddData(item.block);
        }
        lock.lock();
        busy_ = false;
        queuedBytes_ -= item.block.size();
        changed_.notify_all();
    }
}
