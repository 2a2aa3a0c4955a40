#pragma once
// An exclusive advisory lock (flock(2)) on a lock file, held for the life of the object,
// so that the program and parlovoctl never interleave a read-change-write of the same
// file. Blocks until the lock is free. The lock file is created (0600) when missing; when
// it cannot be opened the object holds nothing (held() is false) and the caller goes on
// unlocked rather than not at all. The kernel drops the lock when the process dies.
#include <string>

namespace parlovo {

class FileLock {
public:
    explicit FileLock(const std::string& lockPath);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace parlovo
