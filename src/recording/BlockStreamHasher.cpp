#include "recording/BlockStreamHasher.h"

#include <algorithm>
#include <cstring>

namespace {

// The most the thread hashes before it looks at the queue again: a sender waiting for room gets
// it piece by piece, not only once the whole backlog is hashed.
constexpr qint64 kHashPieceBytes = 256 * 1024;

}  // namespace

BlockStreamHasher::~BlockStreamHasher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        asleep_ = false;
    }
    work_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void BlockStreamHasher::StartLocked() {
    if (thread_.joinable())
        return;
    // Not zeroed: a page is touched only once a block is copied into it.
    ring_ = std::make_unique_for_overwrite<char[]>(kMostQueuedBytes);
    thread_ = std::thread([this] { Run(); });
}

bool BlockStreamHasher::TakeWakeLocked() {
    const bool wake = asleep_;
    asleep_ = false;
    return wake;
}

char* BlockStreamHasher::RingAt(qint64 offset) const {
    return ring_.get() + (offset - ringStart_) % kMostQueuedBytes;
}

void BlockStreamHasher::Add(const char* data, qsizetype size) {
    std::unique_lock lock(mutex_);
    StartLocked();
    while (size > 0) {
        if (added_ - hashed_ == kMostQueuedBytes) {
            if (TakeWakeLocked())
                work_.notify_one();
            progress_.wait(lock, [this] { return added_ - hashed_ < kMostQueuedBytes; });
        }
        // An empty ring starts again at its beginning: while the thread keeps up, the blocks
        // pass through the same few pages, warm in the processor's cache.
        if (added_ == hashed_)
            ringStart_ = added_;
        char* const to = RingAt(added_);
        const qint64 n = std::min({qint64(size), kMostQueuedBytes - (added_ - hashed_),
                                   kMostQueuedBytes - qint64(to - ring_.get())});
        // The thread reads only what lies before added_, so the copy needs no lock. The thread is
        // not woken for a block: the next checkpoint, Drain() or a full ring wakes it, a few
        // times per megabyte instead of at every write.
        lock.unlock();
        std::memcpy(to, data, size_t(n));
        lock.lock();
        added_ += n;
        data += n;
        size -= qsizetype(n);
    }
}

void BlockStreamHasher::Checkpoint(JsonLine fields, qint64 taken) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        StartLocked();
        lines_.push_back({added_, std::move(fields), taken});
        wake = TakeWakeLocked();
    }
    // Outside the lock, so that the thread does not wake only to wait for it.
    if (wake)
        work_.notify_one();
}

QByteArray BlockStreamHasher::Drain() {
    std::unique_lock lock(mutex_);
    const auto caughtUp = [this] { return hashed_ == added_ && lines_.empty(); };
    if (!caughtUp()) {
        if (TakeWakeLocked())
            work_.notify_one();
        progress_.wait(lock, caughtUp);
    }
    return stream_.Result();
}

void BlockStreamHasher::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!lines_.empty() && lines_.front().at == hashed_) {
            JsonLine fields = std::move(lines_.front().fields);
            const qint64 taken = lines_.front().taken;
            lock.unlock();
            fields.Add("sha256", HexOf(stream_.Result())).Add("taken", taken);
            file_.WriteEvent("blocks", fields);
            lock.lock();
            // Taken off the queue only now: Drain() returns once the line is in the file.
            lines_.pop_front();
        } else if (hashed_ < added_) {
            // Up to the next checkpoint, the end of the ring or a piece, whichever comes first.
            const char* const from = RingAt(hashed_);
            qint64 end = std::min({added_, hashed_ + kHashPieceBytes,
                                   hashed_ + kMostQueuedBytes - qint64(from - ring_.get())});
            if (!lines_.empty())
                end = std::min(end, lines_.front().at);
            const qsizetype length = qsizetype(end - hashed_);
            lock.unlock();
            stream_.AddData(QByteArrayView(from, length));
            lock.lock();
            hashed_ = end;
        } else if (stopping_) {
            return;
        } else {
            asleep_ = true;
            work_.wait(lock, [this] { return !asleep_; });
            continue;
        }
        progress_.notify_all();
    }
}
