#include "recording/BlockStreamHasher.h"

#include <utility>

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
    if (!thread_.joinable())
        thread_ = std::thread([this] { Run(); });
}

bool BlockStreamHasher::TakeWakeLocked() {
    const bool wake = asleep_;
    asleep_ = false;
    return wake;
}

void BlockStreamHasher::Add(const char* data, qsizetype size) {
    if (size > 0)
        Queue({QByteArray(data, size), 0, size});
}

void BlockStreamHasher::AddShared(const QByteArray& image, qsizetype offset, qsizetype size) {
    if (size > 0)
        Queue({image, offset, size});
}

void BlockStreamHasher::Queue(Piece piece) {
    std::unique_lock lock(mutex_);
    StartLocked();
    // A block larger than the whole queue waits for an empty one.
    const auto room = [this, &piece] {
        return hashed_ == added_ || added_ - hashed_ + piece.size <= kMostQueuedBytes;
    };
    if (!room()) {
        if (TakeWakeLocked())
            work_.notify_one();
        progress_.wait(lock, room);
    }
    added_ += piece.size;
    pieces_.push_back(std::move(piece));
    // The thread is not woken for a block: the next checkpoint, Drain() or a full queue wakes
    // it, a few times per megabyte instead of at every write.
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
        } else if (!pieces_.empty()) {
            // A checkpoint falls between blocks, never inside one.
            qsizetype size = 0;
            {
                const Piece piece = std::move(pieces_.front());
                pieces_.pop_front();
                size = piece.size;
                lock.unlock();
                stream_.AddData(QByteArrayView(piece.bytes).sliced(piece.offset, piece.size));
                // The reference to the image, or the copy, goes before the lock is taken again.
            }
            lock.lock();
            hashed_ += size;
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
