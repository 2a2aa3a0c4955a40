#pragma once
// The platform's system log: one unredacted message with its subsystem and category.
// Thread-safe; never blocks for long.
#include <memory>
#include <string>

namespace parlovo {

class SystemLog {
public:
    virtual ~SystemLog() = default;
    virtual void log(const std::string& subsystem, const std::string& category, const std::string& message) = 0;
};

}  // namespace parlovo
