#pragma once

#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/Sha256.h"
#include "recording/RecordingFile.h"

// The SHA-256 of the firmware blocks a recording link passes on, computed on a thread of its own,
// so that a recorded transfer keeps the pace of an unrecorded one: the sender's thread only hands
// each block over, a reference to the image it is part of where there is one, a copy otherwise.
// The lines that carry the hash ("blocks") are written by that thread in their turn; Drain()
// waits until it has caught up, before a line of another step is written.
class BlockStreamHasher {
public:
    // How much may wait to be hashed before the sender waits for the thread: the hash is several
    // times faster than any printer takes data, so this is reached only on a machine that is busy.
    static constexpr qsizetype kMostQueuedBytes = 8 * 1024 * 1024;

    explicit BlockStreamHasher(RecordingFile& file) : file_(file) {}
    ~BlockStreamHasher();
    BlockStreamHasher(const BlockStreamHasher&) = delete;
    BlockStreamHasher& operator=(const BlockStreamHasher&) = delete;

    // Adds a block to the stream, copied (waits while much is still to hash).
    void Add(const char* data, qsizetype size);
    // Adds `size` bytes of `image` from `offset` to the stream without copying them: the thread
    // keeps a reference to the image until it has hashed them, so a caller that changes or drops
    // its image afterwards leaves the bytes queued here as they were.
    void AddShared(const QByteArray& image, qsizetype offset, qsizetype size);
    // Writes the "blocks" line once the blocks added so far are hashed: `fields`, then "sha256"
    // of the stream up to there, then "taken".
    void Checkpoint(JsonLine fields, qint64 taken);
    // Waits until everything added is hashed and every checkpoint line written; the stream's
    // SHA-256 up to there.
    QByteArray Drain();

private:
    struct Piece {
        QByteArray bytes;  // shared with the sender's image, or a copy of its own
        qsizetype offset = 0;
        qsizetype size = 0;
    };
    struct PendingLine {
        qint64 at = 0;  // the length of the stream the line's hash covers
        JsonLine fields;
        qint64 taken = 0;
    };
    void Queue(Piece piece);
    // Under the lock: the thread, on the first use.
    void StartLocked();
    // Under the lock: whether the thread is asleep and has to be woken (it is then counted as
    // awake, so that it is woken once).
    bool TakeWakeLocked();
    void Run();

    RecordingFile& file_;
    Sha256Stream stream_;  // used by the thread only, and by Drain once it is idle
    std::mutex mutex_;
    std::condition_variable work_;      // the thread sleeps on it
    std::condition_variable progress_;  // the sender waits on it for room, Drain for the end
    std::deque<Piece> pieces_;          // the blocks not yet hashed, oldest first
    // Offsets in the stream of blocks: what the sender has handed over, what the thread has
    // hashed.
    qint64 added_ = 0;
    qint64 hashed_ = 0;
    std::deque<PendingLine> lines_;  // the checkpoints not yet written, oldest first
    bool asleep_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
