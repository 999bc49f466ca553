#include "recording/RecordingLink.h"

RecordingLink::RecordingLink(std::unique_ptr<PrinterLink> link, RecordingFile& file, int number)
    : PrinterLink(link->Context()), link_(std::move(link)), file_(file), number_(number) {}

RecordingLink::~RecordingLink() {
    // The order matters: ending the run still asks the real link for its count, and the "close"
    // line is written once that link is gone. Note() therefore checks link_ for null.
    EndBlockRun();
    link_.reset();
    Note("close", {});
}

int RecordingLink::Failed() {
    return Fail(link_->Failure().code);
}

void RecordingLink::Note(const char* event, JsonLine fields) {
    file_.WriteEvent(event, JsonLine().Add("link", number_).Append(fields));
    if (!goneNoted_ && link_ && link_->Gone()) {
        goneNoted_ = true;
        file_.WriteEvent("gone", JsonLine().Add("link", number_));
    }
}

void RecordingLink::EndBlockRun() {
    if (runBlocks_ == 0)
        return;
    // Written as it is, without a look for the printer's going away: the next event notes that.
    file_.WriteEvent("blocks", JsonLine()
                                   .Add("link", number_)
                                   .Add("writes", runBlocks_)
                                   .Add("bytes", runBytes_)
                                   .Add("sha256", HexOf(blockStream_.Result()))
                                   .Add("taken", link_->BlockBytesTaken()));
    runBlocks_ = 0;
    runBytes_ = 0;
}

qsizetype RecordingLink::Write(const char* data, qsizetype size, bool untilTaken,
                               std::chrono::milliseconds limit) {
    Begin(untilTaken ? Call::Request : Call::Block);
    if (!untilTaken)
        return WriteBlock(data, size, limit);
    EndBlockRun();
    const qsizetype written = link_->Write(data, size, true, limit);
    JsonLine fields;
    fields.Add("bytes", HexOf(QByteArray(data, size)));
    if (written < 0) {
        Note("write", fields.Add("error", link_->Failure().code));
        return Failed();
    }
    Note("write", fields.Add("result", written));
    return written;
}

qsizetype RecordingLink::WriteBlock(const char* data, qsizetype size,
                                    std::chrono::milliseconds limit) {
    const qsizetype written = link_->Write(data, size, false, limit);
    if (written < 0) {
        // The blocks before it are a run of their own, checked without the block that failed.
        EndBlockRun();
        blockStream_.AddData(QByteArrayView(data, size));
        Note("block", JsonLine()
                          .Add("size", size)
                          .Add("error", link_->Failure().code)
                          .Add("sha256", HexOf(blockStream_.Result()))
                          .Add("taken", link_->BlockBytesTaken()));
        return Failed();
    }
    blockStream_.AddData(QByteArrayView(data, size));
    ++runBlocks_;
    runBytes_ += size;
    if (runBytes_ >= kBlockCheckpointBytes)
        EndBlockRun();
    return written;
}

bool RecordingLink::WaitUntilTaken(std::chrono::milliseconds limit) {
    Begin(Call::Block);
    EndBlockRun();
    const bool taken = link_->WaitUntilTaken(limit);
    JsonLine fields;
    fields.Add("taken", link_->BlockBytesTaken());
    if (!taken) {
        Note("waitTaken", fields.Add("error", link_->Failure().code));
        Failed();
        return false;
    }
    Note("waitTaken", fields);
    return true;
}

int RecordingLink::Read(char* buffer, int count, std::chrono::milliseconds limit) {
    Begin(Call::Read);
    EndBlockRun();
    const int n = link_->Read(buffer, count, limit);
    JsonLine fields;
    fields.Add("count", count);
    if (n < 0) {
        Note("read", fields.Add("error", link_->Failure().code));
        return Failed();
    }
    Note("read", fields.Add("bytes", HexOf(QByteArray(buffer, n))));
    return n;
}

QByteArray RecordingLink::TakeWaitingInput(int limit) {
    EndBlockRun();
    const QByteArray waiting = link_->TakeWaitingInput(limit);
    Note("waiting", JsonLine().Add("bytes", HexOf(waiting)));
    return waiting;
}

qint64 RecordingLink::Waited(const QElapsedTimer& timer) {
    const qint64 waited = link_->Waited(timer);
    // An open run is not ended here: its blocks are counted in a later "blocks" line.
    Note("waited", JsonLine().Add("ms", waited));
    return waited;
}
