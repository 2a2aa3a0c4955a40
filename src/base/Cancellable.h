#pragma once
// A handle on scheduled work. cancel() is idempotent and thread-safe; work that was
// cancelled before it started never runs. Copies share the same state.
#include <atomic>
#include <memory>

namespace parlovo {

class Cancellable {
public:
    Cancellable() = default;
    static Cancellable make() {
        Cancellable c;
        c.flag_ = std::make_shared<std::atomic<bool>>(false);
        return c;
    }

    void cancel() const {
        if (flag_) flag_->store(true);
    }
    bool isCancelled() const { return flag_ && flag_->load(); }
    bool isValid() const { return static_cast<bool>(flag_); }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace parlovo
