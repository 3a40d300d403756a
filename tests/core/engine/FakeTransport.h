#pragma once
// A transport without sockets, for the engine's tests: the test opens it,
// hands it chunks and ends it, and reads back every character sent, with the
// time it went out. It keeps the promises of ITransport: outcomes and chunks
// come from the event loop, a chunk is held back while the reading is, and
// Close() notifies at once.

#include "common/TErrors.h"
#include "transport/ITransport.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QTimer>

#include <deque>

class TFakeTransport : public ITransport {
public:
    TFakeTransport() { FClock.start(); }

    void SetHost(const QString& host) override { FHost = host; }
    QString Host() const override { return FHost; }
    void SetPort(int port) override { FPort = port; }
    int Port() const override { return FPort; }
    void SetTimeout(int milliseconds) override { FTimeout = milliseconds; }
    int Timeout() const override { return FTimeout; }

    void Open() override
    {
        if (FOpen || FConnecting)
            throw ESocketError(QStringLiteral("Already connected."));
        FConnecting = true;
        ++Opens;
    }
    void Close() override
    {
        FConnecting = false;
        FOpen = false;
        FPending.clear();
        if (OnDisconnected)
            OnDisconnected();
    }
    bool Connected() const override { return FOpen; }
    bool Connecting() const override { return FConnecting; }
    void SendChar(char c) override
    {
        if (!FOpen)
            throw ESocketError(QStringLiteral("Not connected."));
        Wire.append(c);
        SendTimes.append(FClock.elapsed());
    }
    void SetReading(bool on) override
    {
        FHeld = !on;
        if (on)
            Schedule();
    }
    QString FailureText() const override { return FFailure; }

    // ---- What the test does as the peer -----------------------------------------
    // The connect is answered (from the event loop).
    void Answer()
    {
        QTimer::singleShot(0, [this] {
            if (!FConnecting)
                return;
            FConnecting = false;
            FOpen = true;
            try {
                if (OnConnected)
                    OnConnected();
            } catch (...) {
                FOpen = false;
                if (OnConnectFailed)
                    OnConnectFailed(std::current_exception());
            }
        });
    }
    // The connect fails with `message`.
    void Refuse(const QString& message)
    {
        QTimer::singleShot(0, [this, message] {
            if (!FConnecting)
                return;
            FConnecting = false;
            FFailure = message;
            if (OnConnectFailed)
                OnConnectFailed(std::make_exception_ptr(ESocketError(message)));
        });
    }
    // A chunk arrives; `close`: the peer closes after it.
    void Receive(const QByteArray& chunk) { Push({chunk, false}); }
    void PeerClose() { Push({QByteArray(), true}); }
    // Chunks not delivered yet (held back, or waiting for the loop).
    bool AllDelivered() const { return FPending.empty(); }
    bool Held() const { return FHeld; }

    QByteArray Wire;
    QList<qint64> SendTimes; // milliseconds since the transport was made
    int Opens = 0;

private:
    struct TItem {
        QByteArray Chunk;
        bool Close;
    };
    void Push(TItem item)
    {
        FPending.push_back(item);
        Schedule();
    }
    void Schedule()
    {
        QTimer::singleShot(0, [this] { Deliver(); });
    }
    void Deliver()
    {
        if (FHeld || FBusy || FPending.empty() || !FOpen)
            return;
        const TItem item = FPending.front();
        FPending.pop_front();
        FBusy = true;
        try {
            if (item.Close) {
                FOpen = false;
                if (OnDisconnected)
                    OnDisconnected();
            } else if (OnDataAvailable) {
                OnDataAvailable(item.Chunk);
            }
        } catch (...) {
            FBusy = false;
            FHeld = true; // an error stops the reading
            if (OnError)
                OnError(std::current_exception());
            return;
        }
        FBusy = false;
        Schedule();
    }

    QString FHost;
    int FPort = 23;
    int FTimeout = 15000;
    bool FOpen = false;
    bool FConnecting = false;
    bool FHeld = false;
    bool FBusy = false;
    QString FFailure;
    std::deque<TItem> FPending;
    QElapsedTimer FClock;
};
