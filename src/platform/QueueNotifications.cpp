/*
 * Observers sit in a mutex-guarded map under rising ids; a post queues a main-queue task that
 * matches names only when it runs.
 */
#include "platform/QueueNotifications.h"

namespace parlovo {

Notifications::Token QueueNotifications::observe(const std::string& name, std::function<void()> fn) {
    std::uint64_t id;
    {
        std::scoped_lock lock(mutex_);
        id = nextId_++;
        observers_[id] = std::make_shared<Observer>(Observer{name, std::move(fn)});
    }
    auto alive = alive_.token();
    // The deleter runs even for a null pointer, so dropping the last token copy unregisters the
    // observer.
    return std::shared_ptr<void>(nullptr, [this, id, alive](void*) {
        if (alive.expired()) return;
        std::scoped_lock lock(mutex_);
        observers_.erase(id);
    });
}

void QueueNotifications::post(const std::string& name) {
    auto alive = alive_.token();
    main_.post([this, name, alive] {
        if (alive.expired()) return;
        // Copied so that callbacks run unlocked and may observe or drop tokens; the shared_ptr
        // keeps an observer alive while it removes itself.
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> targets;
        {
            std::scoped_lock lock(mutex_);
            for (const auto& [id, obs] : observers_)
                if (obs->name == name) targets.emplace_back(id, obs);
        }
        for (const auto& [id, obs] : targets) {
            bool stillThere;
            {
                // An earlier callback may have dropped this token.
                std::scoped_lock lock(mutex_);
                stillThere = observers_.count(id) > 0;
            }
            if (stillThere) obs->fn();
        }
    });
}

}  // namespace parlovo
