/*
 * Keeps log messages in memory, in order of arrival, so that a test can read them back. One mutex
 * guards the list and the readers return copies, so a test can look at them while other threads go
 * on logging.
 */
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "base/SystemLog.h"

namespace parlovo::test {

// Records every message with its subsystem, category and level.
class FakeSystemLog : public SystemLog {
public:
    struct Entry {
        std::string subsystem, category, message;
        Level level = Level::info;
    };
    using SystemLog::log;
    void log(const std::string& subsystem, const std::string& category, const std::string& message,
             Level level) override {
        std::scoped_lock lock(mutex_);
        entries_.push_back({subsystem, category, message, level});
    }
    std::vector<Entry> entries() const {
        std::scoped_lock lock(mutex_);
        return entries_;
    }
    // Without a category the messages of all entries are returned; otherwise only those whose
    // category is exactly equal.
    std::vector<std::string> messages(const std::string& category = {}) const {
        std::scoped_lock lock(mutex_);
        std::vector<std::string> out;
        for (const auto& e : entries_)
            if (category.empty() || e.category == category) out.push_back(e.message);
        return out;
    }
    void clear() {
        std::scoped_lock lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace parlovo::test
