#pragma once
// The one thread that owns the QWebSocket and the HTTP client's sockets. invoke() runs a
// function on it (from any thread, without waiting); context() is a QObject living there,
// for parenting and connections. Create it after the QCoreApplication.
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>

namespace parlovo {

class NetworkThread {
public:
    NetworkThread() {
        thread_.setObjectName("parlovo-network");
        context_ = new QObject;
        context_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
        thread_.start();
    }
    ~NetworkThread() {
        thread_.quit();
        thread_.wait();
    }
    NetworkThread(const NetworkThread&) = delete;
    NetworkThread& operator=(const NetworkThread&) = delete;

    void invoke(std::function<void()> fn) {
        QMetaObject::invokeMethod(
            context_, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
    }
    // Runs fn on the network thread and waits for it (never call from the network thread).
    void invokeBlocking(std::function<void()> fn) {
        if (QThread::currentThread() == &thread_) {
            fn();
            return;
        }
        QMetaObject::invokeMethod(
            context_, [fn = std::move(fn)] { fn(); }, Qt::BlockingQueuedConnection);
    }
    QObject* context() const { return context_; }

    // Counts `connection` (a socket living on this thread) as open until it is destroyed.
    // Network thread.
    void trackConnection(QObject* connection) {
        ++openConnections_;
        QObject::connect(connection, &QObject::destroyed, context_, [this] { --openConnections_; });
    }
    // Waits until every tracked connection has ended (its close handshake done) or `budget`
    // has passed; true when none is left. Never call from the network thread.
    bool waitForConnectionsToEnd(std::chrono::milliseconds budget) {
        const auto deadline = std::chrono::steady_clock::now() + budget;
        while (openConnections_.load() > 0 && std::chrono::steady_clock::now() < deadline) QThread::msleep(10);
        return openConnections_.load() == 0;
    }
    QThread* thread() { return &thread_; }

private:
    QThread thread_;
    QObject* context_ = nullptr;
    std::atomic<int> openConnections_{0};
};

}  // namespace parlovo
