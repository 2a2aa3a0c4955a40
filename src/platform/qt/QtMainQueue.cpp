/*
 * Runs callbacks from the event loop of a context object's thread, always queued, so a post from
 * that same thread returns before its callback runs.
 */
#include "platform/qt/QtMainQueue.h"

#include <QMetaObject>
#include <QTimer>

namespace parlovo {

QtMainQueue::QtMainQueue() : context_(new QObject) {}

QtMainQueue::~QtMainQueue() { delete context_; }

void QtMainQueue::post(std::function<void()> fn) {
    QMetaObject::invokeMethod(
        context_, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

Cancellable QtMainQueue::postAfter(Seconds delay, std::function<void()> fn) {
    auto cancel = Cancellable::make();
    // Rounds to the nearest millisecond: 0.0126 s gives 13. Zero or negative delays still take
    // both queued steps.
    const int ms = delay <= Seconds{0} ? 0 : static_cast<int>(delay.count() * 1000.0 + 0.5);
    // QTimer::singleShot must be called on the thread that owns the context; hop there first.
    QMetaObject::invokeMethod(
        context_,
        [this, ms, cancel, fn = std::move(fn)]() mutable {
            QTimer::singleShot(ms, Qt::PreciseTimer, context_, [cancel, fn = std::move(fn)] {
                // Cancelling leaves the timer running; the flag is read only when it fires.
                if (!cancel.isCancelled()) fn();
            });
        },
        Qt::QueuedConnection);
    return cancel;
}

// Counts from this queue's construction, so values from two queues don't compare.
Seconds QtMainQueue::now() const {
    return std::chrono::duration_cast<Seconds>(std::chrono::steady_clock::now() - epoch_);
}

}  // namespace parlovo
