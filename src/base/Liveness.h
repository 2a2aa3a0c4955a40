#pragma once
// Lets work an object schedules (timers, queued callbacks, replies from other threads) find
// out whether the object still exists before it touches it. The owner holds a Liveness
// member; the work captures `this` and a token, and returns early once the token has
// expired. Check the token on the owner's thread: it says the owner was alive at the check,
// not that it stays alive while another thread runs.
#include <memory>

namespace parlovo {

class Liveness {
public:
    class Token {
    public:
        Token() = default;
        bool expired() const { return owner_.expired(); }
        explicit operator bool() const { return !expired(); }

    private:
        friend class Liveness;
        explicit Token(std::weak_ptr<const int> owner) : owner_(std::move(owner)) {}
        std::weak_ptr<const int> owner_;
    };

    Liveness() = default;
    // A copied owner is a new owner: the copy's work must not outlive the copy.
    Liveness(const Liveness&) : Liveness() {}
    Liveness& operator=(const Liveness&) { return *this; }

    Token token() const { return Token(state_); }

private:
    std::shared_ptr<const int> state_ = std::make_shared<const int>(0);
};

}  // namespace parlovo
