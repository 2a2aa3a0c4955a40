#pragma once
// SystemLog on the systemd journal's native socket, with the subsystem and category as
// structured fields (PARLOVO_SUBSYSTEM, PARLOVO_CATEGORY); syslog(3) when there is no journal.
// Every message is cleaned first (cleanLogText): one valid UTF-8 line, so the journal keeps it
// as text and no caller can forge an entry with a line break.
#include <mutex>

#include "base/SystemLog.h"

namespace parlovo {

class JournalSystemLog : public SystemLog {
public:
    JournalSystemLog();
    ~JournalSystemLog() override;
    using SystemLog::log;
    void log(const std::string& subsystem, const std::string& category, const std::string& message,
             Level level) override;

private:
    int socket_ = -1;
    std::mutex mutex_;
};

}  // namespace parlovo
