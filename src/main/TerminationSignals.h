#pragma once
// SIGTERM, SIGINT and SIGHUP as a callback on the main thread. The signal handler only
// writes the signal's number into a pipe; a QSocketNotifier reads it in the event loop, so
// the callback may do anything the tray's Quit does. One object per process; create it on
// the main thread after the QCoreApplication.
#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace parlovo {

class TerminationSignals {
public:
    explicit TerminationSignals(std::function<void(int signalNumber)> onSignal);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace parlovo
