#pragma once
// SystemLog on the systemd journal's native socket, with the subsystem and category as
// structured fields (PARLOVO_SUBSYSTEM, PARLOVO_CATEGORY); syslog(3) when there is no journal.
#include <mutex>

#include "base/SystemLog.h"

namespace parlovo {

class JournalSystemLog : public SystemLog {
public:
    JournalSystemLog();
    ~JournalSystemLog() override;
    void log(const std::string& subsystem, const std::string& category, const std::string& message) override;

private:
    int socket_ = -1;
    std::mutex mutex_;
};

}  // namespace parlovo
