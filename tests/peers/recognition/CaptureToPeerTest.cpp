// A dictation's audio from a real microphone of scripts/test-env, through the capture and
// the recognition connection, as the recognition peer receives it: the size of every
// message, how many there are per second of audio, and the bytes themselves. The chunks
// are forwarded as the session controller forwards them; the connection's timers run on a
// virtual clock, the sound server and the network are real.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "CaptureForwarder.h"
#include "RecognitionPeer.h"
#include "audio/AudioCaptureManagerImpl.h"
#include "base/ThreadSerialQueue.h"
#include "fakes/LogCapture.h"
#include "fakes/TempDir.h"
#include "fakes/VirtualClock.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/pulse/PulseAudioSystem.h"
#include "platform/qt/NetworkThread.h"
#include "platform/qt/QtWebSocketClient.h"
#include "recognition/DeepgramWebSocketImpl.h"

namespace parlovo {
namespace {

using test::PeerScript;
using test::RecognitionPeer;

class CaptureToPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "capture_to_peer_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    void SetUp() override {
        if (!std::getenv("PARLOVO_TEST_ENV")) GTEST_SKIP() << "needs scripts/test-env";
        vmic = std::getenv("PARLOVO_VMIC_SOURCE");
        vmicSink = std::getenv("PARLOVO_VMIC_SINK");
        pipeMic = std::getenv("PARLOVO_PIPE_SOURCE");
        pipeFile = std::getenv("PARLOVO_PIPE_FILE");
        std::system(("pactl set-default-source " + vmic).c_str());
        connection = DeepgramWebSocketImpl::create(
            {peer.url(), peer.url()}, {&clock, &background, std::make_shared<QtWebSocketFactory>(network, ""),
                                       std::make_shared<MemoryUserDefaults>(),
                                       [] { return std::vector<std::string>{}; }, [](const std::string&) {}});
        connection->setDelegate(&forward);
        connection->setAuthToken("test-token");
        forward.connection = connection.get();
        manager = std::make_shared<AudioCaptureManagerImpl>(audio, workers);
        manager->setDelegate(&forward);
    }
    void TearDown() override {
        if (manager) {
            manager->stopCapture();
            manager->setDelegate(nullptr);
        }
        if (!vmic.empty()) std::system(("pactl set-default-source " + vmic).c_str());
    }

    template <typename Pred>
    bool waitFor(Pred done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            clock.runUntilIdle();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::size_t audioBytesAtPeer() {
        auto seen = peer.connections();
        std::size_t n = 0;
        if (!seen.empty())
            for (const auto& b : seen[0].binaries()) n += b.size();
        return n;
    }
    // The user stops: the connection finishes, the capture stops, the peer closes.
    void stopDictation() {
        connection->finalize();
        manager->stopCapture();
        ASSERT_TRUE(waitFor([&] { return forward.closed.load(); }));
    }
    // Every message but the last holds whole 20 ms and at most 100 ms; the last at most 100 ms.
    static void expectSizes(const std::vector<std::string>& messages) {
        ASSERT_FALSE(messages.empty());
        for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
            EXPECT_EQ(messages[i].size() % 640, 0u) << "message " << i << " of " << messages.size();
            EXPECT_GE(messages[i].size(), 640u) << "message " << i;
            EXPECT_LE(messages[i].size(), 3200u) << "message " << i;
        }
        EXPECT_GE(messages.back().size(), 1u);
        EXPECT_LE(messages.back().size(), 3200u);
    }

    test::LogCapture log;
    test::TempDir dir;
    test::VirtualClock clock;
    test::VirtualSerialQueue background{clock, "recognition.reconnect"};
    NetworkThread network;
    RecognitionPeer peer{{PeerScript{}}};
    test::CaptureForwarder forward;
    std::shared_ptr<DeepgramWebSocketImpl> connection;
    std::shared_ptr<PulseAudioSystem> audio = std::make_shared<PulseAudioSystem>();
    std::shared_ptr<ThreadWorkerPool> workers = std::make_shared<ThreadWorkerPool>(1);
    std::shared_ptr<AudioCaptureManagerImpl> manager;
    std::string vmic, vmicSink, pipeMic, pipeFile;
};

// The virtual microphone with its sink kept at 10 ms hands over small pieces often, as a
// low-latency sound card does.
TEST_F(CaptureToPeer, LowLatencyMicrophoneReachesThePeerInTwentyToHundredMillisecondMessages) {
    const std::string tone = dir.path() + "/tone.wav";
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 " + tone + " synth 2 sine 440 vol 0.5").c_str()), 0);
    const std::string pidFile = dir.path() + "/keepalive.pid";
    ASSERT_EQ(std::system(("pacat --raw --format=s16le --rate=48000 --channels=2 --latency-msec=10 -d " + vmicSink +
                           " </dev/zero >/dev/null 2>&1 & echo $! >" + pidFile)
                              .c_str()),
              0);
    struct KeepAlive {
        std::string pidFile;
        ~KeepAlive() { std::system(("kill $(cat " + pidFile + ") 2>/dev/null").c_str()); }
    } keepAlive{pidFile};

    connection->connect();
    manager->startCapture();
    ASSERT_TRUE(manager->isCapturing());
    ASSERT_EQ(std::system(("paplay --latency-msec=10 -d " + vmicSink + " " + tone).c_str()), 0);
    ASSERT_TRUE(waitFor([&] { return audioBytesAtPeer() >= 64000; }));  // two seconds
    stopDictation();

    const auto messages = peer.connections().at(0).binaries();
    expectSizes(messages);
    const double audioSeconds = static_cast<double>(audioBytesAtPeer()) / 32000;
    EXPECT_LE(static_cast<double>(messages.size()) / audioSeconds, 60.0)
        << messages.size() << " messages for " << audioSeconds << " s of audio";
}

// What is written into the pipe microphone (16 kHz mono, no conversion) arrives unchanged.
TEST_F(CaptureToPeer, PipeMicrophoneReachesThePeerByteExact) {
    std::string fed(48000, '\0');  // 1.5 s of noise that cannot be mistaken for silence
    std::uint32_t state = 12345;
    for (auto& c : fed) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    manager->setPreferredDeviceID(PulseAudioSystem::deviceID(pipeMic));

    connection->connect();
    manager->startCapture();
    ASSERT_TRUE(manager->isCapturing());
    const int fd = ::open(pipeFile.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (std::size_t at = 0; at < fed.size();) {
        const ssize_t n = ::write(fd, fed.data() + at, fed.size() - at);
        ASSERT_GT(n, 0);
        at += static_cast<std::size_t>(n);
    }
    ::close(fd);
    ASSERT_TRUE(waitFor([&] {
        std::string joined;
        for (const auto& b : peer.connections().at(0).binaries()) joined += b;
        return joined.find(fed) != std::string::npos;
    })) << "the peer received "
        << audioBytesAtPeer() << " bytes, none holding what was fed intact";
    stopDictation();

    expectSizes(peer.connections().at(0).binaries());
}

}  // namespace
}  // namespace parlovo
