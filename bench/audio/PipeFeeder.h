/*
 * The constructor starts a thread that opens the FIFO and writes a constant-valued block per
 * period, until the destructor sets the stop flag and joins it.
 */
#pragma once
// Writes 10 ms of 16 kHz audio to the pipe microphone every 10 ms while it lives.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace parlovo::bench {

class PipeFeeder {
public:
    explicit PipeFeeder(const std::string& fifo)
        : thread_([this, fifo] {
              const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
              if (fd < 0) return;
              std::vector<std::int16_t> block(160, 1000);
              auto next = std::chrono::steady_clock::now();
              while (!stop_) {
                  if (::write(fd, block.data(), block.size() * 2) < 0) break;
                  // Deadlines advance from the first one, so the time a write takes does not add
                  // up as drift.
                  next += std::chrono::milliseconds(10);
                  std::this_thread::sleep_until(next);
              }
              ::close(fd);
          }) {}
    ~PipeFeeder() {
        stop_ = true;
        thread_.join();
    }

private:
    // Declared before thread_, so it is initialised before the thread starts reading it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace parlovo::bench
