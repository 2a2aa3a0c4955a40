#pragma once
// The system-log channel of delivery for parlovoctl: lines go to standard error with
// --verbose, nowhere otherwise.
#include <iostream>
#include <string>

#include "base/SystemLog.h"

namespace parlovo::ctl {

class StderrLog : public SystemLog {
public:
    explicit StderrLog(bool enabled) : enabled_(enabled) {}
    void log(const std::string&, const std::string& category, const std::string& message, Level) override {
        if (enabled_) std::cerr << "parlovoctl: [" << category << "] " << message << "\n";
    }

private:
    bool enabled_;
};

}  // namespace parlovo::ctl
