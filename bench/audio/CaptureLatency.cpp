// Latency from startCapture() to the first chunk on a real PulseAudio server, with and
// without a switch of the default input (the switch adds a 200 ms settle). Run inside
// scripts/test-env (on a desktop it measures the built-in microphone only).
// Goal: under 60 ms without a switch.
//
// In scripts/test-env the virtual microphone is the monitor of a null sink. An idle null
// sink renders in blocks of up to 2 s, so a stream that starts mid-block waits for the next
// one: that case shows the test device, not the capture. Hardware-like cases: the same
// microphone while a player keeps its sink at 10 ms, and the pipe microphone fed in real time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "LowLatencyPlayer.h"
#include "PipeFeeder.h"
#include "audio/AudioCaptureManagerImpl.h"
#include "base/DiagnosticLog.h"
#include "base/ThreadSerialQueue.h"
#include "platform/pulse/PulseAudioSystem.h"

namespace {

using namespace parlovo;
using Clock = std::chrono::steady_clock;

class FirstChunk : public AudioCaptureManagerDelegate {
public:
    void audioCaptureManagerDidCapturePCMData(AudioCaptureManager&, const PCMChunk&) override {
        std::scoped_lock lock(mutex_);
        if (!arrived_) arrived_ = Clock::now();
        cv_.notify_all();
    }
    void reset() {
        std::scoped_lock lock(mutex_);
        arrived_.reset();
    }
    std::optional<Clock::time_point> wait() {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(3), [this] { return arrived_.has_value(); });
        return arrived_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::optional<Clock::time_point> arrived_;
};

void report(const char* what, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("%-48s no chunk arrived\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf(
        "startCapture -> first chunk, %-48s median %6.1f ms   p90 %6.1f ms   min %6.1f ms   max %6.1f ms   (n=%zu)\n",
        what, ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.front(), ms.back(), ms.size());
}

using bench::LowLatencyPlayer;
using bench::PipeFeeder;

}  // namespace

int main() {
    // Keep the capture's log lines out of the figures.
    DiagnosticLog::Options quiet;
    quiet.stdoutSink = [](const std::string&) {};
    DiagnosticLog::install(std::make_shared<DiagnosticLog>(std::move(quiet)));

    auto audio = std::make_shared<PulseAudioSystem>();
    if (!audio->isAvailable()) {
        std::fprintf(stderr, "bench_audio_latency: no sound server\n");
        return 77;
    }
    AudioDevicePolicy policy(*audio);
    const auto builtIn = policy.builtInMicID();
    const auto devices = audio->inputDevices();
    std::optional<std::uint32_t> other;
    for (const auto& d : devices)
        if (d.id != builtIn && !d.isBluetooth && d.channels > 0) other = d.id;

    auto workers = std::make_shared<ThreadWorkerPool>(1);
    FirstChunk first;
    auto manager = std::make_shared<AudioCaptureManagerImpl>(audio, workers);
    manager->setDelegate(&first);

    auto run = [&](const char* what, std::uint32_t preferred, std::optional<std::uint32_t> defaultBefore, int rounds) {
        std::vector<double> ms;
        manager->setPreferredDeviceID(preferred);
        for (int i = 0; i < rounds; ++i) {
            if (defaultBefore) (void)audio->setDefaultInputDevice(*defaultBefore);
            first.reset();
            const auto t0 = Clock::now();
            manager->startCapture();
            const auto t1 = first.wait();
            manager->stopCapture();
            if (t1) ms.push_back(std::chrono::duration<double, std::milli>(*t1 - t0).count());
        }
        report(what, ms);
    };

    const auto original = audio->defaultInputDevice();
    for (const auto& d : devices)
        std::printf("device %u \"%s\" %.0f Hz/%uch%s%s\n", d.id, d.name.c_str(), d.sampleRate, d.channels,
                    d.isBuiltIn ? " built-in" : "", d.isBluetooth ? " Bluetooth" : "");
    const char* vmicSink = std::getenv("PARLOVO_VMIC_SINK");
    const char* pipeSource = std::getenv("PARLOVO_PIPE_SOURCE");
    const char* pipeFile = std::getenv("PARLOVO_PIPE_FILE");
    if (builtIn) run("built-in, no switch", 0, builtIn, 20);
    if (builtIn && vmicSink) {
        LowLatencyPlayer player(vmicSink);
        run("built-in, no switch, sink kept at 10 ms", 0, builtIn, 30);
        if (other) run("built-in, with a switch, sink kept at 10 ms", 0, other, 10);
    }
    if (pipeSource && pipeFile) {
        PipeFeeder feeder(pipeFile);
        const std::uint32_t pipe = PulseAudioSystem::deviceID(pipeSource);
        run("pipe microphone fed in real time (16 kHz)", pipe, pipe, 30);
    }
    if (original) (void)audio->setDefaultInputDevice(*original);
    manager->setDelegate(nullptr);
    return 0;
}
