#pragma once
// Holds the callback a Clipboard calls when another application has read our content, for
// back-ends that call it from a thread of their own. Thread-safe; the callback runs on the
// caller's thread, outside the lock.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace parlovo {

class ClipboardReadObserver {
public:
    using Callback = std::function<void(const std::string& type)>;
    void set(Callback fn) {
        std::scoped_lock lock(mutex_);
        fn_ = std::make_shared<Callback>(std::move(fn));
    }
    void notify(const std::string& type) const {
        std::shared_ptr<Callback> fn;
        {
            std::scoped_lock lock(mutex_);
            fn = fn_;
        }
        if (fn && *fn) (*fn)(type);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<Callback> fn_;
};

}  // namespace parlovo
