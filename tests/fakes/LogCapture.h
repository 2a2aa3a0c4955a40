/*
 * Installs a diagnostic log whose output goes to a list, and puts the former log back on
 * destruction. Captures that overlap must end in reverse order, or the wrong log is restored.
 */
#pragma once
// Captures v2log lines for the lifetime of the object (and keeps them off stdout).
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/DiagnosticLog.h"

namespace parlovo::test {

class LogCapture {
public:
    LogCapture() {
        // The sink holds shared pointers instead of this, so it stays valid if someone keeps the
        // log longer than the capture lives.
        auto lines = lines_;
        auto mutex = mutex_;
        DiagnosticLog::Options o;
        o.stdoutSink = [lines, mutex](const std::string& s) {
            std::scoped_lock lock(*mutex);
            lines->push_back(s.substr(0, s.size() - 1));  // without the line feed
        };
        previous_ = DiagnosticLog::install(std::make_shared<DiagnosticLog>(std::move(o)));
    }
    ~LogCapture() { DiagnosticLog::install(previous_); }

    std::vector<std::string> lines() const {
        std::scoped_lock lock(*mutex_);
        return *lines_;
    }
    // Matches whole lines, not parts of them, on a copy taken by lines().
    bool contains(const std::string& line) const {
        for (const auto& l : lines())
            if (l == line) return true;
        return false;
    }
    void clear() {
        std::scoped_lock lock(*mutex_);
        lines_->clear();
    }

private:
    std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<DiagnosticLog> previous_;
};

}  // namespace parlovo::test
