/*
 * Checks that start and stop sounds are played later from a serial queue, and that the paths of
 * the two WAV files are found beside the installed program or else in the source tree. The fixture
 * joins the feedback to a fake player and to a queue driven by a virtual clock, so a requested
 * sound reaches the player once the test runs the clock. Log output is captured, which lets a test
 * count the messages about a missing sound server.
 */
#include "overlay/SoundFeedbackImpl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fakes/FakeSoundPlayer.h"
#include "fakes/LogCapture.h"
#include "fakes/TempDir.h"
#include "fakes/VirtualClock.h"

namespace parlovo {
namespace {

using test::FakeSoundPlayer;

struct SoundFeedbackTest : ::testing::Test {
    test::VirtualClock clock;
    test::LogCapture log;
    std::shared_ptr<FakeSoundPlayer> player = std::make_shared<FakeSoundPlayer>();
    std::shared_ptr<test::VirtualSerialQueue> queue =
        std::make_shared<test::VirtualSerialQueue>(clock, SoundFeedbackImpl::kQueueLabel);
    // Declared after player and queue, because members are initialised in declaration order and
    // this initialiser uses both.
    std::unique_ptr<SoundFeedbackImpl> sounds =
        std::make_unique<SoundFeedbackImpl>(player, queue, SoundFiles{"/s/start.wav", "/s/stop.wav"});
};

TEST_F(SoundFeedbackTest, PlaysOnItsQueueInTheOrderRequested) {
    sounds->playStartSound();
    sounds->playStopSound();
    EXPECT_TRUE(player->played().empty());  // nothing on the caller's thread

    clock.runUntilIdle();

    EXPECT_EQ(player->played(), (std::vector<std::string>{"/s/start.wav", "/s/stop.wav"}));
}

TEST_F(SoundFeedbackTest, QueuedSoundsAreDroppedOnceTheFeedbackIsGone) {
    sounds->playStartSound();
    // The fixture still holds the queue, so the queue outlives the feedback; running it afterwards
    // must neither play the sound nor touch the destroyed object.
    sounds.reset();

    clock.runUntilIdle();

    EXPECT_TRUE(player->played().empty());
}

TEST_F(SoundFeedbackTest, AMissingServerIsLoggedOncePerOutageAndAMissingFileNever) {
    player->setOutcome(PlayOutcome::FileUnusable);
    sounds->playStartSound();
    clock.runUntilIdle();
    EXPECT_TRUE(log.lines().empty());

    player->setOutcome(PlayOutcome::NoSoundServer);
    // Two failures in a row belong to one outage and may add only one line between them.
    sounds->playStartSound();
    sounds->playStopSound();
    clock.runUntilIdle();
    player->setOutcome(PlayOutcome::Started);
    sounds->playStartSound();
    player->setOutcome(PlayOutcome::NoSoundServer);
    sounds->playStopSound();
    clock.runUntilIdle();

    const std::string line = "SoundFeedback: no sound server \u2014 start and stop sounds are off";
    EXPECT_EQ(log.lines(), (std::vector<std::string>{line}));
}

TEST(SoundFiles, PrefersTheInstalledSoundsBesideTheProgram) {
    test::TempDir dir;
    namespace fs = std::filesystem;
    const fs::path bin = fs::path(dir.path()) / "bin";
    const fs::path sounds = fs::path(dir.path()) / "share" / "parlovo" / "sounds";
    fs::create_directories(bin);
    fs::create_directories(sounds);
    std::ofstream(sounds / "start.wav") << "x";
    std::ofstream(sounds / "stop.wav") << "x";

    const SoundFiles files = shippedSoundFiles(bin.string());

    // The temporary folder's own path may contain symbolic links, so the expected path is resolved
    // before the comparison.
    EXPECT_EQ(files.start, (fs::canonical(sounds) / "start.wav").string());
    EXPECT_EQ(files.stop, (fs::canonical(sounds) / "stop.wav").string());
}

TEST(SoundFiles, FallsBackToTheSourceTreeSounds) {
    const SoundFiles files = shippedSoundFiles("/nonexistent/bin");

    EXPECT_TRUE(std::filesystem::is_regular_file(files.start)) << files.start;
    EXPECT_TRUE(std::filesystem::is_regular_file(files.stop)) << files.stop;
}

}  // namespace
}  // namespace parlovo
