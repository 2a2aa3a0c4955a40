#pragma once
// Notifications delivered through the MainQueue: post() from any thread, observers called
// on the main thread in the order they registered. An observer removed before delivery
// is not called.
#include <map>
#include <mutex>
#include <vector>

#include "base/Liveness.h"
#include "base/MainQueue.h"
#include "platform/Notifications.h"

namespace parlovo {

class QueueNotifications : public Notifications {
public:
    explicit QueueNotifications(MainQueue& main) : main_(main) {}
    Token observe(const std::string& name, std::function<void()> fn) override;
    void post(const std::string& name) override;

private:
    struct Observer {
        std::string name;
        std::function<void()> fn;
    };
    MainQueue& main_;
    std::mutex mutex_;
    std::uint64_t nextId_ = 0;
    std::map<std::uint64_t, std::shared_ptr<Observer>> observers_;
    Liveness alive_;
};

}  // namespace parlovo
