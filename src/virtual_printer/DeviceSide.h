#pragma once

#include <QByteArray>
#include <QList>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "virtual_printer/PrinterBehaviour.h"

// The printer's end of the USB link: a thread that reads what the host writes, hands it to a
// PrinterBehaviour and sends back each returned transfer as a read of its own. Works over any
// byte-stream descriptor: a pseudo-terminal's master, or the USB printer gadget's node.
class DeviceSide {
public:
    // `stream`: the printer's end of the link (not owned). `unreadProbe`: a descriptor whose
    // input queue holds what the host has not yet read (the pseudo-terminal's slave kept by the
    // printer side), or -1 where the transport keeps transfers apart by itself.
    DeviceSide(int stream, int unreadProbe, PrinterBehaviour& behaviour);
    ~DeviceSide();
    DeviceSide(const DeviceSide&) = delete;
    DeviceSide& operator=(const DeviceSide&) = delete;

    void Start();
    // Ends the thread; transfers not yet sent are dropped.
    void Stop();

    // Every byte the host has written so far, in order.
    QByteArray Received() const;
    // Waits until at least `count` bytes have arrived; false on time-out or a closed link.
    bool WaitForReceived(qsizetype count, std::chrono::milliseconds limit) const;
    // Transfers the behaviour returned that the host has not been sent yet.
    int PendingTransfers() const;

    // A stalled printer neither reads nor answers; the host's writes back up and its reads time
    // out. Clearing the stall carries on where it stopped.
    void SetStalled(bool stalled);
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
    void SendToHost();
    // Carries out an unplug the behaviour asked for once the host has read everything sent.
    bool UnplugIfRead();

    const int stream_;
    const int unreadProbe_;
    PrinterBehaviour& behaviour_;
    int wakeFd_ = -1;
    std::thread thread_;
    std::function<void()> unplugAction_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    QByteArray received_;
    bool stopping_ = false;
    bool stalled_ = false;
    bool linkLost_ = false;

    // Owned by the thread.
    std::deque<QByteArray> outgoing_;
    qsizetype sentOfFront_ = 0;  // bytes of the front transfer already written
    bool awaitingHostRead_ = false;
    bool unplugDue_ = false;
};
