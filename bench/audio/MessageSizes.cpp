// The audio messages a dictation sends to the recognition service, measured at a test
// recognition server: how many per second of audio and how large, on the test desktop's
// virtual microphone (its sink kept at 10 ms by a player, as a low-latency sound card
// delivers small pieces often) and on the pipe microphone fed 10 ms at a time in real
// time. Goals: at most 50 messages a second; every message but the last at least 640 bytes
// (20 ms). Run inside scripts/test-env. Prints one line per microphone.

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "CaptureForwarder.h"
#include "LowLatencyPlayer.h"
#include "PipeFeeder.h"
#include "RecognitionPeer.h"
#include "audio/AudioCaptureManagerImpl.h"
#include "base/DiagnosticLog.h"
#include "base/ThreadSerialQueue.h"
#include "fakes/VirtualClock.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/pulse/PulseAudioSystem.h"
#include "platform/qt/NetworkThread.h"
#include "platform/qt/QtWebSocketClient.h"
#include "recognition/DeepgramWebSocketImpl.h"

namespace {

using namespace parlovo;
using Clock = std::chrono::steady_clock;

using bench::LowLatencyPlayer;
using bench::PipeFeeder;

// One dictation of `seconds` on `device` (0: the default input); the sizes of the audio
// messages the peer received, in order.
std::vector<std::size_t> dictate(std::uint32_t device, double seconds) {
    test::VirtualClock clock;
    test::VirtualSerialQueue background{clock, "recognition.reconnect"};
    NetworkThread network;
    test::RecognitionPeer peer({test::PeerScript{}});
    test::CaptureForwarder forward;
    auto connection = DeepgramWebSocketImpl::create(
        {peer.url(), peer.url()},
        {&clock, &background, std::make_shared<QtWebSocketFactory>(network, ""), std::make_shared<MemoryUserDefaults>(),
         [] { return std::vector<std::string>{}; }, [](const std::string&) {}});
    connection->setDelegate(&forward);
    forward.connection = connection.get();
    auto manager = std::make_shared<AudioCaptureManagerImpl>(std::make_shared<PulseAudioSystem>(),
                                                             std::make_shared<ThreadWorkerPool>(1));
    manager->setDelegate(&forward);
    manager->setPreferredDeviceID(device);

    connection->connect();
    manager->startCapture();
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        clock.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    connection->finalize();
    manager->stopCapture();
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (!forward.closed && Clock::now() < limit) {
        clock.runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    manager->setDelegate(nullptr);
    std::vector<std::size_t> sizes;
    auto seen = peer.connections();
    if (!seen.empty())
        for (const auto& b : seen[0].binaries()) sizes.push_back(b.size());
    return sizes;
}

void report(const char* what, std::vector<std::size_t> sizes) {
    if (sizes.empty()) {
        std::printf("audio messages, %s: none arrived\n", what);
        return;
    }
    std::size_t bytes = 0;
    for (auto s : sizes) bytes += s;
    // The last message is the remainder of the recording: it may be short.
    std::size_t smallestButLast = 0;
    if (sizes.size() > 1) smallestButLast = *std::min_element(sizes.begin(), sizes.end() - 1);
    const double audioSeconds = static_cast<double>(bytes) / 32000;
    // The rate leaves out the last message (with its audio) as well: a short remainder would
    // otherwise count as a whole message.
    const double rate =
        sizes.size() > 1 ? static_cast<double>(sizes.size() - 1) / (static_cast<double>(bytes - sizes.back()) / 32000)
                         : 0.0;
    std::sort(sizes.begin(), sizes.end());
    auto at = [&](double q) { return sizes[static_cast<std::size_t>(q * static_cast<double>(sizes.size() - 1))]; };
    std::printf(
        "audio messages, %s: %zu in %.2f s of audio, %.1f per second; bytes min %zu p10 %zu median %zu p90 %zu max "
        "%zu; smallest but the last %zu\n",
        what, sizes.size(), audioSeconds, rate, sizes.front(), at(0.1), at(0.5), at(0.9), sizes.back(),
        smallestButLast);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    DiagnosticLog::Options quiet;
    quiet.stdoutSink = [](const std::string&) {};
    DiagnosticLog::install(std::make_shared<DiagnosticLog>(std::move(quiet)));
    if (!PulseAudioSystem().isAvailable()) {
        std::fprintf(stderr, "bench_audio_messages: no sound server\n");
        return 77;
    }
    const char* vmic = std::getenv("PARLOVO_VMIC_SOURCE");
    const char* vmicSink = std::getenv("PARLOVO_VMIC_SINK");
    const char* pipeSource = std::getenv("PARLOVO_PIPE_SOURCE");
    const char* pipeFile = std::getenv("PARLOVO_PIPE_FILE");
    if (vmic && vmicSink) {
        LowLatencyPlayer player(vmicSink);
        report("virtual microphone, sink kept at 10 ms", dictate(PulseAudioSystem::deviceID(vmic), 5));
    }
    if (pipeSource && pipeFile) {
        PipeFeeder feeder(pipeFile);
        report("pipe microphone fed 10 ms at a time", dictate(PulseAudioSystem::deviceID(pipeSource), 5));
    }
    return 0;
}
