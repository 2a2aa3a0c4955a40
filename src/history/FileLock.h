#pragma once
// An exclusive advisory lock (flock(2)) on a lock file, held for the life of the object,
// so that the program and parlovoctl never interleave a read-change-write of the same
// file. Waits for the lock at most kWaitLimit: the main thread takes it, and another process
// holding it (a stuck parlovoctl, a `flock … sleep`) must not freeze the program. The lock
// file is created (0600) when missing; when it cannot be opened, or stays taken past the
// limit, the object holds nothing (held() is false, timedOut() tells the second case) and
// the caller goes on unlocked rather than not at all: the stores write by rename, so the
// worst outcome is a change of the other process overwritten, never a torn file. The kernel
// drops the lock when the process dies.
#include <chrono>
#include <string>

namespace parlovo {

class FileLock {
public:
    static constexpr std::chrono::milliseconds kWaitLimit{500};

    explicit FileLock(const std::string& lockPath, std::chrono::milliseconds waitLimit = kWaitLimit);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    FileLock(FileLock&& other) noexcept : fd_(other.fd_), timedOut_(other.timedOut_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&&) = delete;

    bool held() const { return fd_ >= 0; }
    bool timedOut() const { return timedOut_; }

private:
    int fd_ = -1;
    bool timedOut_ = false;
};

}  // namespace parlovo
