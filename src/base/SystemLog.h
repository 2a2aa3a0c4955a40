#pragma once
// The platform's system log: one unredacted message with its subsystem, category and level.
// Thread-safe; never blocks for long.
#include <memory>
#include <string>

namespace parlovo {

class SystemLog {
public:
    // error: something the user must fix for the program to work (a missing permission).
    enum class Level { debug, info, error };

    virtual ~SystemLog() = default;
    virtual void log(const std::string& subsystem, const std::string& category, const std::string& message,
                     Level level) = 0;
    void log(const std::string& subsystem, const std::string& category, const std::string& message) {
        log(subsystem, category, message, Level::info);
    }
};

}  // namespace parlovo
