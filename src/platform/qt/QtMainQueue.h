#pragma once
// MainQueue on the Qt event loop of the thread that creates it (the GUI thread).
#include <QObject>
#include <chrono>

#include "base/MainQueue.h"

namespace parlovo {

class QtMainQueue : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;
    void post(std::function<void()> fn) override;
    Cancellable postAfter(Seconds delay, std::function<void()> fn) override;
    Seconds now() const override;

private:
    QObject* context_;  // lives on the GUI thread; posted work dies with it
    std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();
};

}  // namespace parlovo
