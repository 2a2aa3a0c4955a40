// The shipped sound played through the real sound server and heard on the sink's monitor.
#include <gtest/gtest.h>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <unistd.h>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/pulse/PulseSoundPlayer.h"

namespace parlovo {
namespace {

std::string run(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    std::array<char, 256> buf{};
    while (fgets(buf.data(), buf.size(), pipe.get())) out += buf.data();
    return out;
}

// A sink of our own, so the test neither hears nor disturbs the virtual microphones.
class OwnSink {
public:
    OwnSink() {
        const std::string out = run("pactl load-module module-null-sink sink_name=" + name +
                                    " sink_properties=device.description=Parlovo_Sound_Test 2>/dev/null");
        module_ = std::atoi(out.c_str());
    }
    ~OwnSink() {
        if (module_ > 0) run("pactl unload-module " + std::to_string(module_));
    }
    bool ok() const { return module_ > 0; }
    const std::string name = "parlovo_sound_test_" + std::to_string(getpid());

private:
    int module_ = 0;
};

TEST(SoundServer, TheStartSoundReachesTheOutput) {
    if (!std::getenv("PARLOVO_TEST_ENV")) GTEST_SKIP() << "needs scripts/test-env";
    OwnSink sink;
    ASSERT_TRUE(sink.ok());
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 1};
    pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                        static_cast<std::uint32_t>(-1), 882 * 2};  // 20 ms: a null sink's monitor is slow otherwise
    int error = 0;
    std::unique_ptr<pa_simple, void (*)(pa_simple*)> monitor(
        pa_simple_new(nullptr, "parlovo-test", PA_STREAM_RECORD, (sink.name + ".monitor").c_str(), "monitor", &spec,
                      nullptr, &attr, &error),
        pa_simple_free);
    ASSERT_TRUE(monitor) << pa_strerror(error);
    PulseSoundPlayer player({sink.name, "Parlovo test"});

    const PlayOutcome outcome = player.play(std::string(PARLOVO_SOUNDS_DIR) + "/start.wav");

    // Listen for up to six seconds of audio; the sound is about a quarter of a second.
    int peak = 0;
    std::array<std::int16_t, 4410> block{};
    for (int i = 0; i < 60 && peak < 3000; ++i) {
        ASSERT_EQ(pa_simple_read(monitor.get(), block.data(), sizeof block, &error), 0) << pa_strerror(error);
        for (auto s : block) peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    EXPECT_EQ(outcome, PlayOutcome::Started);
    EXPECT_GE(peak, 3000);  // the sound peaks at −9 dBFS, about 11 600
}

TEST(SoundServer, StartAndStopRequestedBackToBackBothStart) {
    if (!std::getenv("PARLOVO_TEST_ENV")) GTEST_SKIP() << "needs scripts/test-env";
    OwnSink sink;
    ASSERT_TRUE(sink.ok());
    PulseSoundPlayer player({sink.name, "Parlovo test"});

    const PlayOutcome start = player.play(std::string(PARLOVO_SOUNDS_DIR) + "/start.wav");
    const PlayOutcome stop = player.play(std::string(PARLOVO_SOUNDS_DIR) + "/stop.wav");

    EXPECT_EQ(start, PlayOutcome::Started);
    EXPECT_EQ(stop, PlayOutcome::Started);
}

}  // namespace
}  // namespace parlovo
