#pragma once

#include <QByteArray>
#include <QList>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "virtual_printer/PrinterBehaviour.h"

// The printer's end of the USB link: a thread that reads what the host writes, hands it to a
// PrinterBehaviour and sends back each returned transfer as a read of its own. Works over any
// byte-stream descriptor: a pseudo-terminal's master, or the USB printer gadget's node.
//
// It counts every byte the host writes; it keeps the bytes themselves only when asked, since a
// firmware image of hundreds of MiB would otherwise stay in memory for as long as it lives.
class DeviceSide {
public:
    enum class ReceivedBytes { Counted, Kept };

    // `stream`: the printer's end of the link (not owned). `unreadProbe`: a descriptor whose
    // input queue holds what the host has not yet read (the pseudo-terminal's slave kept by the
    // printer side), or -1 where the transport keeps transfers apart by itself.
    DeviceSide(int stream, int unreadProbe, PrinterBehaviour& behaviour,
               ReceivedBytes received = ReceivedBytes::Counted);
    ~DeviceSide();
    DeviceSide(const DeviceSide&) = delete;
    DeviceSide& operator=(const DeviceSide&) = delete;

    void Start();
    // Ends the thread; transfers not yet sent are dropped.
    void Stop();

    // How many bytes the host has written so far.
    qsizetype ReceivedCount() const;
    // Every byte the host has written so far, in order, when they are Kept; empty otherwise.
    QByteArray Received() const;
    // Waits until at least `count` bytes have arrived; false on time-out or a closed link.
    bool WaitForReceived(qsizetype count, std::chrono::milliseconds limit) const;
    // Waits until the thread has taken in every byte the host had written when this was called,
    // however much of it the link still held: true then, false on time-out, a stall or a closed
    // link. Needs no quiet moment, so the end of a run does not wait for one.
    bool WaitForAllWritten(std::chrono::milliseconds limit);
    // Transfers the behaviour returned that the host has not been sent yet.
    int PendingTransfers() const;

    // A stalled printer neither reads nor answers; the host's writes back up and its reads time
    // out. Clearing the stall carries on where it stopped.
    void SetStalled(bool stalled);
    // Stalls by itself once `count` bytes have arrived in all (within one read of it): a printer
    // that stops taking data part-way through an image, however fast the host writes.
    void SetStallAt(qsizetype count);
    // The link failed on the printer's side (unplugged, hung up).
    bool LinkLost() const;

    // What unplugging the printer means for this transport; called on the thread when the
    // behaviour asks to be unplugged and the host has read everything sent. The thread ends
    // right after it without touching the stream again. Set before Start.
    void SetUnplugAction(std::function<void()> action) { unplugAction_ = std::move(action); }

private:
    void Run();
    void Wake();
    bool HostHasReadEverything() const;
    void ReadFromHost();
    // Takes in one piece the host wrote; false when an answer or an unplug is due first.
    bool TakeIn(const char* bytes, qsizetype count);
    void SendToHost();
    // Carries out an unplug the behaviour asked for once the host has read everything sent.
    bool UnplugIfRead();

    const int stream_;
    const int unreadProbe_;
    PrinterBehaviour& behaviour_;
    const bool keepReceived_;
    int wakeFd_ = -1;
    std::thread thread_;
    std::function<void()> unplugAction_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    qsizetype receivedCount_ = 0;
    QByteArray received_;  // only when the bytes are kept
    // The smallest count someone waits for: waiters are woken when it is reached, not on every
    // read, so that a waiting thread does not compete with the host for the processor.
    mutable qsizetype wakeAt_ = std::numeric_limits<qsizetype>::max();
    bool stopping_ = false;
    bool stalled_ = false;
    qsizetype stallAt_ = std::numeric_limits<qsizetype>::max();
    bool linkLost_ = false;
    // WaitForAllWritten's requests: asked by the waiter, done by the thread.
    quint64 drainsAsked_ = 0;
    quint64 drainsDone_ = 0;

    // Owned by the thread.
    std::deque<QByteArray> outgoing_;
    qsizetype sentOfFront_ = 0;  // bytes of the front transfer already written
    bool awaitingHostRead_ = false;
    bool unplugDue_ = false;
};
