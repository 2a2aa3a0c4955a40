/*
 * Polls a non-blocking flock on a lock file until it is taken, fails outright or the deadline
 * passes; only a taken lock keeps its descriptor beyond the constructor.
 */
#include "history/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace parlovo {

FileLock::FileLock(const std::string& lockPath, std::chrono::milliseconds waitLimit) {
    if (lockPath.empty()) return;
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + waitLimit;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        // The deadline is looked at only after a failed try, so even a zero waitLimit makes one
        // attempt.
        if (std::chrono::steady_clock::now() >= deadline) {
            timedOut_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(fd);
}

FileLock::~FileLock() {
    // Closing the descriptor releases the lock.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace parlovo
