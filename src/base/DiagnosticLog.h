#pragma once
// The diagnostic log. v2log(message) writes the message to the system log
// (subsystem "com.parlovo.app", category "general"), to standard output, and as
// "[YYYY-MM-DDTHH:MM:SSZ] message" to the log file (filePathIn(cache folder)); the program
// entry installs those outputs.
// Every message is cleaned first (cleanLogText): invalid UTF-8 becomes U+FFFD and line
// breaks and control characters are escaped, so one call is always one line.
// Callable from any thread; whole lines never interleave. The file is opened on first use,
// private to the user (0600); if it cannot be opened it stays silent for the rest of the
// run. When a line would take it past maxFileBytes, the file becomes "<path>.1" (replacing
// the previous one) and a new file is started.
// On Linux: the system log is the journal.
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/SystemLog.h"

namespace parlovo {

void v2log(const std::string& message);

class DiagnosticLog {
public:
    struct Options {
        std::shared_ptr<SystemLog> systemLog;                // may be null
        std::string filePath;                                // empty: no file
        std::function<std::time_t()> clock;                  // default: time()
        std::function<void(const std::string&)> stdoutSink;  // default: the process's stdout
        std::size_t maxFileBytes = kDefaultMaxFileBytes;
    };
    static constexpr std::size_t kDefaultMaxFileBytes = 4 * 1024 * 1024;
    explicit DiagnosticLog(Options options);
    ~DiagnosticLog();

    void write(const std::string& message);

    // "[2025-03-07T09:41:05Z] message\n"
    static std::string formatLine(std::time_t when, const std::string& message);
    // The log file in the given per-user cache folder.
    static std::string filePathIn(const std::string& cacheHome);

    // The instance behind v2log: standard output only until a program installs its real
    // outputs (system log, file); install() replaces it and returns the old one.
    static std::shared_ptr<DiagnosticLog> current();
    static std::shared_ptr<DiagnosticLog> install(std::shared_ptr<DiagnosticLog> log);

private:
    void openFileLocked();
    void rotateIfFullLocked(std::size_t incomingBytes);

    Options options_;
    std::mutex mutex_;
    bool fileTried_ = false;
    int fd_ = -1;
};

}  // namespace parlovo
