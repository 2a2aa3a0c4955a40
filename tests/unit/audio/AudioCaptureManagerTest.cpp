/*
 * Drives a real AudioCaptureManagerImpl against a fake sound system, a virtual clock and a virtual
 * worker pool, so switching, streaming and failures run without hardware or real waiting. Starting
 * picks a device, may change the system default input and opens a stream; delivered samples come
 * back to the recording delegate as 16-bit chunks; stopping hands over the rest and puts the
 * default back. A stream that ends by itself is released on a worker, which runs when a test calls
 * clock.runUntilIdle(). Tests therefore control whether a stop, a new start or the manager's
 * destruction comes before that release.
 */
#include "audio/AudioCaptureManagerImpl.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>

#include "fakes/FakeAudioSystem.h"
#include "fakes/LogCapture.h"
#include "fakes/VirtualClock.h"

namespace parlovo {
namespace {

using std::chrono::milliseconds;
using test::FakeAudioSystem;

// These ids also appear as literal numbers in the expected log lines, for instance "switching
// system input to device 11", so the two must change together.
constexpr std::uint32_t kBuiltIn = 11, kUsb = 22, kHeadset = 33;

class RecordingDelegate : public AudioCaptureManagerDelegate {
public:
    void audioCaptureManagerDidCapturePCMData(AudioCaptureManager&, const PCMChunk& chunk) override {
        // The chunk arrives by reference, so a copy is kept for checking after the capture has
        // moved on.
        chunks.push_back(chunk);
    }
    std::vector<PCMChunk> chunks;
};

class AudioCaptureManagerTest : public ::testing::Test {
protected:
    AudioCaptureManagerTest() {
        // The USB microphone is listed before the built-in one, so a policy that just took the
        // first device would fail the tests that expect device 11.
        audio->devices = {FakeAudioSystem::device(kUsb, "USB Microphone", false, false, 44100, 1),
                          FakeAudioSystem::device(kBuiltIn, "Built-in Microphone", false, true),
                          FakeAudioSystem::device(kHeadset, "Headset", true, false, 16000, 1)};
        AudioCaptureManagerImpl::Options options;
        // Replaces the real sleep: the wait after a switch is recorded and returns at once, which
        // lets tests check its length without slowing down.
        options.sleep = [this](milliseconds ms) { waits.push_back(ms); };
        manager = std::make_shared<AudioCaptureManagerImpl>(audio, workers, options);
        manager->setDelegate(&delegate);
    }

    // Member order matters here: the clock must exist before the worker pool built on it. The
    // manager comes last, so it is destroyed first, while the delegate, the log and the list of
    // waits it may still use are alive.
    test::VirtualClock clock;
    std::shared_ptr<test::VirtualWorkerPool> workers = std::make_shared<test::VirtualWorkerPool>(clock);
    std::shared_ptr<FakeAudioSystem> audio = std::make_shared<FakeAudioSystem>();
    test::LogCapture log;
    std::vector<milliseconds> waits;
    RecordingDelegate delegate;
    std::shared_ptr<AudioCaptureManagerImpl> manager;
};

// One row of the switching table. A preferred id of 0 means no preference, and an empty
// defaultBefore means the system has no default input.
struct SwitchCase {
    const char* name;
    std::optional<std::uint32_t> defaultBefore;
    std::uint32_t preferred;
    std::vector<std::uint32_t> setDefaultOnStart;
    std::vector<milliseconds> waits;
    std::uint32_t recorded;  // the device the stream was opened on
    std::vector<std::uint32_t> setDefaultOnStop;
    std::optional<std::uint32_t> defaultAfter;
};

class DefaultInputSwitching : public AudioCaptureManagerTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(DefaultInputSwitching, SwitchesForTheRecordingAndPutsTheDefaultBack) {
    const SwitchCase& c = GetParam();
    audio->defaultDevice = c.defaultBefore;
    manager->setPreferredDeviceID(c.preferred);

    manager->startCapture();
    const auto onStart = audio->setDefaultCalls;
    // Clearing between start and stop separates the switch from the restore, so each list can be
    // compared by itself.
    audio->setDefaultCalls.clear();
    manager->stopCapture();

    EXPECT_EQ(onStart, c.setDefaultOnStart);
    EXPECT_EQ(waits, c.waits);
    ASSERT_EQ(audio->streams.size(), 1u);
    EXPECT_EQ(audio->streams[0]->deviceId, c.recorded);
    EXPECT_TRUE(audio->streams[0]->stopped);
    EXPECT_EQ(audio->setDefaultCalls, c.setDefaultOnStop);
    EXPECT_EQ(audio->defaultDevice, c.defaultAfter);
}

// In the first row the default is 22 with no preference: start sets 11, waits 200 ms and records
// from 11, then stop sets 22 again. When 11 is already the default, start neither sets nor waits,
// yet stop still writes 11. A Bluetooth default is not put back, so 11 remains the default
// afterwards.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultInputSwitching,
    ::testing::Values(
        SwitchCase{
            "OtherDefaultSwitchedToBuiltInAndBack", kUsb, 0, {kBuiltIn}, {milliseconds(200)}, kBuiltIn, {kUsb}, kUsb},
        SwitchCase{"AlreadyDefaultNoSwitchNoWaitRestoreRewrites", kBuiltIn, 0, {}, {}, kBuiltIn, {kBuiltIn}, kBuiltIn},
        SwitchCase{
            "BluetoothDefaultIsNotRestored", kHeadset, 0, {kBuiltIn}, {milliseconds(200)}, kBuiltIn, {}, kBuiltIn},
        SwitchCase{
            "SelectedDeviceSwitchedAndBack", kBuiltIn, kUsb, {kUsb}, {milliseconds(200)}, kUsb, {kBuiltIn}, kBuiltIn},
        SwitchCase{"BluetoothPreferenceRecordsBuiltIn",
                   kUsb,
                   kHeadset,
                   {kBuiltIn},
                   {milliseconds(200)},
                   kBuiltIn,
                   {kUsb},
                   kUsb},
        SwitchCase{
            "NoDefaultNothingToRestore", std::nullopt, 0, {kBuiltIn}, {milliseconds(200)}, kBuiltIn, {}, kBuiltIn}),
    [](const auto& info) { return std::string(info.param.name); });

// With the headset as the single device there is nothing to switch to, so the default is neither
// changed nor rewritten at stop and no wait takes place.
TEST_F(AudioCaptureManagerTest, BluetoothPreferenceWithoutBuiltInLeavesTheDefaultAlone) {
    audio->devices = {FakeAudioSystem::device(kHeadset, "Headset", true)};
    audio->defaultDevice = kHeadset;
    manager->setPreferredDeviceID(kHeadset);

    manager->startCapture();
    manager->stopCapture();

    EXPECT_TRUE(audio->setDefaultCalls.empty());
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(audio->streams.at(0)->deviceId, 0u);  // the system default
    EXPECT_EQ(audio->defaultDevice, kHeadset);
}

TEST_F(AudioCaptureManagerTest, LogsTheDecisionTheSwitchAndTheFormat) {
    audio->defaultDevice = kUsb;

    manager->startCapture();

    // The order is part of the check: the device decision comes first, then the switch, and the
    // format last, as it is known once the stream is open.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"AudioCapture: using built-in mic (11)",
                                                     "AudioCapture: switching system input to device 11",
                                                     "AudioCapture: format=48000.0Hz/2ch"}));
    EXPECT_TRUE(manager->isCapturing());
}

// Whatever the size of the pieces the sound server delivers, the session gets whole 20 ms
// chunks (up to 100 ms when much arrives at once) and the rest at stop, and the bytes are
// exactly those of the samples, in order.
TEST_F(AudioCaptureManagerTest, GathersPiecesIntoTwentyMillisecondChunksAndHandsOverTheRestAtStop) {
    // At 16 kHz mono with 2 bytes a sample, 20 ms is 640 bytes and 100 ms is 3200. A piece of 4000
    // samples is 8000 bytes: 3200, 3200, then 1280, the whole multiple of 640 in the remaining
    // 1600. The 320 left over join the next 8000, giving 3200, 3200 and 1920 with nothing left for
    // the stop.
    struct Case {
        const char* name;
        std::size_t samplesPerPiece;
        std::size_t pieces;
        std::vector<std::size_t> chunkBytes;  // the last one handed over at stop, if any
    };
    const std::vector<Case> cases = {
        {"one sample at a time", 1, 1000, {640, 640, 640, 80}},
        {"160 samples (10 ms) at a time", 160, 7, {640, 640, 640, 320}},
        {"4,000 samples (250 ms) at a time", 4000, 2, {3200, 3200, 1280, 3200, 3200, 1920}},
        {"fewer samples than one chunk", 3, 1, {6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same manager runs through all cases, so earlier chunks must go; the comparison with
        // the fed bytes also shows that no remainder leaks from one capture into the next.
        delegate.chunks.clear();
        audio->defaultDevice = kBuiltIn;
        audio->streamRate = 16000;  // copied without filtering: the samples can be compared exactly
        audio->streamChannels = 1;
        PCMChunk fed;
        manager->startCapture();

        // A step of 7 makes neighbouring samples differ, so lost, repeated or swapped ones show up
        // in the comparison. In the longest case the value passes 32767 and the cast brings it
        // back into the 16-bit range.
        std::int16_t next = -12345;
        for (std::size_t p = 0; p < c.pieces; ++p) {
            std::vector<float> piece;
            for (std::size_t i = 0; i < c.samplesPerPiece; ++i, next = static_cast<std::int16_t>(next + 7)) {
                // Dividing by 32768 is exact in a float for any 16-bit value, so the conversion
                // back can return the very same integer.
                piece.push_back(static_cast<float>(next) / 32768.0f);
                fed.push_back(static_cast<std::uint8_t>(next & 0xff));
                fed.push_back(static_cast<std::uint8_t>((next >> 8) & 0xff));
            }
            audio->deliver(piece, piece.size());
        }
        // Counted before stopping, to tell chunks sent while audio was arriving from the remainder
        // that the stop hands over.
        const std::size_t beforeStop = delegate.chunks.size();
        manager->stopCapture();

        std::vector<std::size_t> sizes;
        PCMChunk joined;
        for (const auto& chunk : delegate.chunks) {
            sizes.push_back(chunk.size());
            joined.insert(joined.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(sizes, c.chunkBytes);
        EXPECT_EQ(joined, fed);
        // Only the remainder, under 20 ms, waits for the stop.
        EXPECT_EQ(beforeStop, static_cast<std::size_t>(std::count_if(c.chunkBytes.begin(), c.chunkBytes.end(),
                                                                     [](std::size_t n) { return n % 640 == 0; })));
    }
}

TEST_F(AudioCaptureManagerTest, BufferTooShortForOneSampleProducesNoChunk) {
    audio->defaultDevice = kBuiltIn;
    manager->startCapture();  // 48 kHz stereo

    // Two frames at 48 kHz make 2 * 16000 / 48000 = 0.67 output samples, which truncates to none.
    // The delegate must not get an empty chunk, neither now nor at stop.
    audio->deliver({0.1f, 0.1f, 0.1f, 0.1f}, 2);  // two frames: capacity 0
    manager->stopCapture();

    EXPECT_TRUE(delegate.chunks.empty());
}

// By the time each of these failures shows, the default has already been switched to 11, so the
// failed start itself has to put 22 back; no stopCapture() is called here.
TEST_F(AudioCaptureManagerTest, StartFailuresAreLoggedAndRestoreTheDefault) {
    struct Case {
        const char* name;
        std::function<void(FakeAudioSystem&)> arrange;
        std::vector<std::string> lines;  // after the decision and the switch
    };
    const std::vector<Case> cases = {
        {"open fails",
         [](FakeAudioSystem& a) { a.failOpen = "input device 11 not found"; },
         {"AudioCapture: failed to start engine: input device 11 not found"}},
        {"zero Hz",
         [](FakeAudioSystem& a) { a.streamRate = 0; },
         {"AudioCapture: format=0.0Hz/2ch", "AudioCapture: invalid input format (0.0Hz/2ch)"}},
        {"no channels",
         [](FakeAudioSystem& a) { a.streamChannels = 0; },
         {"AudioCapture: format=48000.0Hz/0ch", "AudioCapture: invalid input format (48000.0Hz/0ch)"}},
        {"start fails",
         [](FakeAudioSystem& a) { a.failStart = "cannot record from mic (Entity killed)"; },
         {"AudioCapture: format=48000.0Hz/2ch",
          "AudioCapture: failed to start engine: cannot record from mic (Entity killed)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake and manager for each case keep one failure setting from affecting the next;
        // the log belongs to the fixture and is cleared instead.
        auto a = std::make_shared<FakeAudioSystem>();
        a->devices = audio->devices;
        a->defaultDevice = kUsb;
        c.arrange(*a);
        auto m = std::make_shared<AudioCaptureManagerImpl>(a, workers,
                                                           AudioCaptureManagerImpl::Options{[](milliseconds) {}});
        log.clear();

        m->startCapture();

        std::vector<std::string> expected = {"AudioCapture: using built-in mic (11)",
                                             "AudioCapture: switching system input to device 11"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(log.lines(), expected);
        EXPECT_FALSE(m->isCapturing());
        // Exactly one switch and one restore, in that order.
        EXPECT_EQ(a->setDefaultCalls, (std::vector<std::uint32_t>{kBuiltIn, kUsb}));
        // Whatever streams were created before the failure must have been released, not merely
        // left unused.
        for (const auto& s : a->streams) EXPECT_TRUE(s->destroyed);
    }
}

TEST_F(AudioCaptureManagerTest, NoSoundServerLogsWhyAndDeliversNothing) {
    audio->available = false;

    manager->startCapture();
    manager->stopCapture();

    // With the server unreachable no built-in microphone is found, so the system default is chosen
    // and no switching line appears before the failure. The stop that follows logs nothing.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "AudioCapture: no built-in mic, using system default",
                  "AudioCapture: failed to start engine: cannot reach the sound server (Connection refused)"}));
    EXPECT_FALSE(manager->isCapturing());
}

TEST_F(AudioCaptureManagerTest, SecondStartAndSecondStopDoNothing) {
    audio->defaultDevice = kUsb;

    manager->startCapture();
    manager->startCapture();
    manager->stopCapture();
    manager->stopCapture();

    EXPECT_EQ(audio->streams.size(), 1u);
    // A second start that ran again could save 11 as the default to restore, and the user's 22
    // would be lost; a second stop would add another write. Two calls in total rule out both.
    EXPECT_EQ(audio->setDefaultCalls, (std::vector<std::uint32_t>{kBuiltIn, kUsb}));
}

TEST_F(AudioCaptureManagerTest, DeviceGoneMidRecordingEndsTheCaptureAndRestoresTheDefault) {
    audio->defaultDevice = kUsb;
    manager->startCapture();
    log.clear();

    // Reports the end of the stream but does not yet release it; that work waits in the pool until
    // the clock runs.
    audio->failStream("the recording device was removed");
    clock.runUntilIdle();  // the worker releases the stream

    EXPECT_EQ(log.lines(), std::vector<std::string>{"AudioCapture: capture ended — the recording device was removed"});
    EXPECT_FALSE(manager->isCapturing());
    EXPECT_TRUE(audio->streams[0]->destroyed);
    EXPECT_EQ(audio->defaultDevice, kUsb);

    manager->stopCapture();   // the controller's stop finds nothing left to do
    manager->startCapture();  // and the next recording starts afresh
    // The calls are the first switch, the restore by the worker and the switch of the second
    // start. The stop in between added none.
    EXPECT_EQ(audio->setDefaultCalls, (std::vector<std::uint32_t>{kBuiltIn, kUsb, kBuiltIn}));
    EXPECT_TRUE(manager->isCapturing());
}

TEST_F(AudioCaptureManagerTest, LateEndNoticeOfAnEarlierStreamLeavesTheNewCaptureRunning) {
    audio->defaultDevice = kBuiltIn;
    manager->startCapture();
    audio->failStream("the connection to the sound server was lost");
    // Stopping and starting again here leaves the first stream's end notice queued while a second
    // stream is already open. The notice must apply to its own stream alone, or it would end the
    // new recording.
    manager->stopCapture();
    manager->startCapture();  // before the worker got to the first stream's end

    clock.runUntilIdle();

    EXPECT_TRUE(manager->isCapturing());
    EXPECT_FALSE(audio->streams.back()->stopped);
}

TEST_F(AudioCaptureManagerTest, ManagerGoneBeforeTheWorkerRunsIsHarmless) {
    audio->defaultDevice = kBuiltIn;
    manager->startCapture();
    audio->failStream("the recording device was removed");

    // Drops the fixture's reference while the end notice is still queued, so the job must cope
    // with a manager that no longer exists.
    manager.reset();
    clock.runUntilIdle();

    EXPECT_TRUE(audio->streams[0]->destroyed);
}

TEST_F(AudioCaptureManagerTest, WithoutAWorkerPoolTheEndedCaptureIsReleasedByTheNextStop) {
    // With a null pool there is nowhere to queue the release, so running the clock changes
    // nothing: the manager still counts as capturing until stopCapture() frees the stream and
    // restores the default.
    auto alone = std::make_shared<AudioCaptureManagerImpl>(audio, nullptr,
                                                           AudioCaptureManagerImpl::Options{[](milliseconds) {}});
    audio->defaultDevice = kUsb;
    alone->startCapture();
    audio->failStream("the recording device was removed");
    clock.runUntilIdle();
    const bool stillHeld = alone->isCapturing();

    alone->stopCapture();

    EXPECT_TRUE(stillHeld);
    EXPECT_TRUE(audio->streams[0]->destroyed);
    EXPECT_EQ(audio->defaultDevice, kUsb);
}

TEST(FormatSampleRate, WritesAtLeastOneFractionalDigit) {
    // Whole rates gain ".0" and existing fractions are kept, so 48000 gives "48000.0" and 22050.5
    // stays "22050.5".
    const std::vector<std::pair<double, std::string>> cases = {
        {48000, "48000.0"}, {44100, "44100.0"}, {0, "0.0"}, {22050.5, "22050.5"}, {16000, "16000.0"}};
    for (const auto& [hz, text] : cases) EXPECT_EQ(formatSampleRate(hz), text) << hz;
}

}  // namespace
}  // namespace parlovo
