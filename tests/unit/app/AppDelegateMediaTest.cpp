// "Pause media while dictating": the players that play are quiet while the microphone is
// on, and exactly those play again afterwards.
#include <gmock/gmock.h>

#include "base/Names.h"
#include "fakes/FakeMediaPlayers.h"
#include "unit/app/AppDelegateFixture.h"

namespace parlovo::test {
namespace {

const std::string vlc = "org.mpris.MediaPlayer2.vlc";
const std::string spotify = "org.mpris.MediaPlayer2.spotify";

// Puts the real MediaPauser on top of fake players, one playing and one paused, so the tests can
// tell a player paused by the dictation from one the user had paused.
class MediaWhileDictating : public AppDelegateFixture {
protected:
    std::shared_ptr<FakeMediaPlayers> players = std::make_shared<FakeMediaPlayers>();

    void SetUp() override {
        customize = [this](AppDelegateDependencies& d) { d.mediaPauser = std::make_shared<MediaPauser>(players); };
        players->set(vlc, PlaybackStatus::Playing);
        players->set(spotify, PlaybackStatus::Paused);
    }
    // Dereferences the looked-up status unchecked, so it may be used only for players that SetUp
    // has registered.
    PlaybackStatus status(const std::string& p) { return *players->playbackStatus(p); }
};

TEST_F(MediaWhileDictating, PlayingMediaIsPausedDuringALongRecordingAndResumedAtTheStop) {
    defaults->setBool(names::kPauseMediaKey, true);
    launchSignedIn();

    startGesture(RecordingMode::Long);
    // Copied while the recording runs, because the stop changes the players again.
    const auto during = std::make_pair(status(vlc), status(spotify));
    tokenArrives();
    result("hello");
    stopGesture();

    EXPECT_EQ(during, std::make_pair(PlaybackStatus::Paused, PlaybackStatus::Paused));
    // Checked before close(): the media resumes at the stop and does not wait for the
    // transcription to end.
    EXPECT_EQ(status(vlc), PlaybackStatus::Playing);
    EXPECT_EQ(status(spotify), PlaybackStatus::Paused) << "paused by the user, stays paused";
    close();
    // The exact list shows that the close sends no second play and that the paused player got no
    // request.
    EXPECT_EQ(players->requests(), (std::vector<std::string>{"pause " + vlc, "play " + vlc}));
}

TEST_F(MediaWhileDictating, EveryWayARecordingEndsResumesTheMedia) {
    defaults->setBool(names::kPauseMediaKey, true);
    launchSignedIn();
    // The endings run one after another in the same application, so each must leave it idle or the
    // next start would be ignored.
    const std::vector<std::pair<const char*, std::function<void()>>> endings = {
        {"token fails", [this] { tokenFails(); }},
        {"connection closes while recording",
         [this] {
             tokenArrives();
             close();
         }},
        {"short hold cancelled after its grace",
         [this] {
             hotkeys->delegate()->hotkeyManagerDidCancelRecording();
             clock->runUntilIdle();
         }},
    };
    for (const auto& [name, end] : endings) {
        // The mode is picked by the word "short" in the case's name, so renaming a case can change
        // what it tests.
        const bool shortHold = std::string(name).find("short") != std::string::npos;
        startGesture(shortHold ? RecordingMode::Short : RecordingMode::Long);
        // A short hold pauses the media only once its grace has passed.
        if (shortHold) clock->advance(kShortHoldGraceSeconds);
        // Without a proven pause, the Playing check after the ending would mean nothing.
        ASSERT_EQ(status(vlc), PlaybackStatus::Paused) << name;
        end();
        EXPECT_EQ(status(vlc), PlaybackStatus::Playing) << name;
        EXPECT_TRUE(app->appState().isIdle()) << name;
    }
}

TEST_F(MediaWhileDictating, NothingIsTouchedWithTheSettingOffOrForAHoldWithinItsGrace) {
    launchSignedIn();
    session("hello");
    defaults->setBool(names::kPauseMediaKey, true);
    startGesture(RecordingMode::Short);  // a modifier of a key combination, as it turns out
    hotkeys->delegate()->hotkeyManagerDidCancelRecording();
    // Passes the moment at which the hold would have paused the media, which shows that the
    // cancelled hold left nothing pending.
    clock->advance(kShortHoldGraceSeconds);

    EXPECT_THAT(players->requests(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace parlovo::test
