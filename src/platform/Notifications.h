#pragma once
// In-process broadcast by name. post() may be called from any thread; observers are
// called on the main thread. An observer lives until its token is destroyed.
#include <functional>
#include <memory>
#include <string>

namespace parlovo {

class Notifications {
public:
    using Token = std::shared_ptr<void>;
    virtual ~Notifications() = default;
    [[nodiscard]] virtual Token observe(const std::string& name, std::function<void()> fn) = 0;
    virtual void post(const std::string& name) = 0;
};

}  // namespace parlovo
