#pragma once
// A player that keeps a sink rendering in 10 ms blocks (pacat, silence) while it lives; it
// waits half a second at the start for the sink to settle at that latency.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace parlovo::bench {

class LowLatencyPlayer {
public:
    explicit LowLatencyPlayer(const std::string& sink) {
        std::vector<std::string> args = {"pacat",        "--playback",        "-d",
                                         sink,           "--latency-msec=10", "--rate=48000",
                                         "--channels=2", "--format=s16le",    "/dev/zero"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "pacat", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ~LowLatencyPlayer() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    LowLatencyPlayer(const LowLatencyPlayer&) = delete;
    LowLatencyPlayer& operator=(const LowLatencyPlayer&) = delete;

private:
    pid_t pid_ = -1;
};

}  // namespace parlovo::bench
