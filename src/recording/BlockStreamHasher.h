#pragma once

#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "core/Sha256.h"
#include "recording/RecordingFile.h"

// The SHA-256 of the firmware blocks a recording link passes on, computed on a thread of its own:
// the sender's thread only copies each block, so a recorded transfer keeps the pace of an
// unrecorded one. The lines that carry the hash ("blocks") are written by that thread in their
// turn; Drain() waits until it has caught up, before a line of another step is written.
class BlockStreamHasher {
public:
    explicit BlockStreamHasher(RecordingFile& file) : file_(file) {}
    ~BlockStreamHasher();
    BlockStreamHasher(const BlockStreamHasher&) = delete;
    BlockStreamHasher& operator=(const BlockStreamHasher&) = delete;

    // Adds a block to the stream (copied; waits while much is still to hash).
    void Add(const char* data, qsizetype size);
    // Writes the "blocks" line once the blocks added so far are hashed: `fields`, then "sha256"
    // of the stream up to there, then "taken".
    void Checkpoint(JsonLine fields, qint64 taken);
    // Waits until everything added is hashed and every checkpoint line written; the stream's
    // SHA-256 up to there.
    QByteArray Drain();

private:
    struct Item {
        QByteArray block;                // empty for a checkpoint
        std::optional<JsonLine> fields;  // a checkpoint's line
        qint64 taken = 0;
    };
    void Push(Item item);
    void Run();

    RecordingFile& file_;
    Sha256Stream stream_;  // used by the thread only, and by Drain once it is idle
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    qsizetype queuedBytes_ = 0;
    bool busy_ = false;  // the thread is working on an item taken from the queue
    bool stopping_ = false;
    std::thread thread_;
};
