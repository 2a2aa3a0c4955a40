#include "base/DiagnosticLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "base/FileSystem.h"
#include "base/LogText.h"

namespace parlovo {

namespace {
std::mutex gSharedMutex;
std::shared_ptr<DiagnosticLog> gShared;  // guarded by gSharedMutex

void writeAllFd(int fd, const std::string& s) {
    const char* p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // a failed write is not reported
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}
}  // namespace

void v2log(const std::string& message) { DiagnosticLog::current()->write(message); }

DiagnosticLog::DiagnosticLog(Options options) : options_(std::move(options)) {
    if (!options_.clock) options_.clock = [] { return std::time(nullptr); };
    if (!options_.stdoutSink)
        options_.stdoutSink = [](const std::string& s) {
            std::fwrite(s.data(), 1, s.size(), stdout);
            std::fflush(stdout);
        };
}

DiagnosticLog::~DiagnosticLog() {
    if (fd_ >= 0) ::close(fd_);
}

std::string DiagnosticLog::filePathIn(const std::string& cacheHome) {
    return cacheHome + "/com.parlovo.app/parlovo.log";
}

std::string DiagnosticLog::formatLine(std::time_t when, const std::string& message) {
    std::tm tm{};
    gmtime_r(&when, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return std::string("[") + stamp + "] " + message + "\n";
}

void DiagnosticLog::openFileLocked() {
    fileTried_ = true;
    if (options_.filePath.empty()) return;
    auto slash = options_.filePath.rfind('/');
    if (slash != std::string::npos && slash > 0) makeDirs(options_.filePath.substr(0, slash), 0700);
    // O_APPEND: every write lands at the end, also past lines other processes appended.
    fd_ = ::open(options_.filePath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A file left by an older version may be readable by others.
    if (fd_ >= 0) ::fchmod(fd_, 0600);
}

void DiagnosticLog::rotateIfFullLocked(std::size_t incomingBytes) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return;
    const auto size = static_cast<std::size_t>(st.st_size);
    // A single line larger than the cap still goes into a fresh file.
    if (size == 0 || size + incomingBytes <= options_.maxFileBytes) return;
    // Another process may have rotated already: only move the file we hold.
    struct stat onDisk {};
    if (::stat(options_.filePath.c_str(), &onDisk) == 0 && onDisk.st_dev == st.st_dev && onDisk.st_ino == st.st_ino)
        ::rename(options_.filePath.c_str(), (options_.filePath + ".1").c_str());
    ::close(fd_);
    fd_ = -1;
    openFileLocked();
}

void DiagnosticLog::write(const std::string& rawMessage) {
    const std::string message = cleanLogText(rawMessage);
    // One lock for all three outputs so that lines of concurrent callers keep one order
    // everywhere and never interleave.
    std::scoped_lock lock(mutex_);
    if (options_.systemLog) options_.systemLog->log("com.parlovo.app", "general", message);
    options_.stdoutSink(message + "\n");
    std::string line = formatLine(options_.clock(), message);
    if (!fileTried_) openFileLocked();
    if (fd_ < 0) return;
    rotateIfFullLocked(line.size());
    if (fd_ < 0) return;
    writeAllFd(fd_, line);
}

std::shared_ptr<DiagnosticLog> DiagnosticLog::current() {
    std::scoped_lock lock(gSharedMutex);
    if (!gShared) {
        // Standard output only, until the program installs its real outputs.
        gShared = std::make_shared<DiagnosticLog>(Options{});
    }
    return gShared;
}

std::shared_ptr<DiagnosticLog> DiagnosticLog::install(std::shared_ptr<DiagnosticLog> log) {
    std::scoped_lock lock(gSharedMutex);
    auto old = gShared;
    gShared = std::move(log);
    return old;
}

}  // namespace parlovo
