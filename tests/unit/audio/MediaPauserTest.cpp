// Which media players a recording pauses and which it resumes.
#include "audio/MediaPauser.h"

#include <gtest/gtest.h>

#include <functional>

#include "fakes/FakeMediaPlayers.h"

namespace parlovo::test {
namespace {

using S = PlaybackStatus;

// One scenario for the suite below. The two expected maps are compared whole, so a player too many
// or too few fails a row just as a wrong status does.
struct PauseRow {
    const char* name;
    std::map<std::string, S> atStart;
    // What the user does while the recording runs.
    std::function<void(FakeMediaPlayers&)> meanwhile;
    std::map<std::string, S> expectedDuring;
    std::map<std::string, S> expectedAfter;  // players gone are left out
    std::vector<std::string> refusing = {};  // players that turn every request down
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name on a
// failure instead of the raw bytes of the struct.
void PrintTo(const PauseRow& row, std::ostream* os) { *os << row.name; }

class MediaPause : public ::testing::TestWithParam<PauseRow> {
protected:
    std::shared_ptr<FakeMediaPlayers> players = std::make_shared<FakeMediaPlayers>();
    // Must stay below players: members are initialized in the order of their declaration, and this
    // one is built from the pointer above.
    MediaPauser pauser{players};

    // Returns a copy of the statuses at this moment, so what held during the recording can still
    // be checked after the resume has changed it. The dereference relies on the fake having a
    // status for every name that it lists itself.
    std::map<std::string, S> now() {
        std::map<std::string, S> all;
        for (const auto& p : players->players()) all[p] = *players->playbackStatus(p);
        return all;
    }
};

TEST_P(MediaPause, PausesWhatPlaysAndResumesExactlyThat) {
    const auto& row = GetParam();
    for (const auto& [name, status] : row.atStart) {
        players->set(name, status);
        // A known starting position for every player, so that a row can move one of them by a
        // definite amount while the recording runs.
        players->setPosition(name, 1'000'000);
    }
    for (const auto& name : row.refusing) players->refuse(name);

    pauser.pausePlaying();
    const auto during = now();
    // Rows without a user action pass nullptr, which makes an empty std::function; calling that
    // would throw std::bad_function_call.
    if (row.meanwhile) row.meanwhile(*players);
    pauser.resumePaused();

    EXPECT_EQ(during, row.expectedDuring);
    EXPECT_EQ(now(), row.expectedAfter);
    // Holds for every row: a player that was resumed, changed by the user, removed or never paused
    // must not stay on the list for the next recording.
    EXPECT_TRUE(pauser.paused().empty());
}

// At namespace scope, so the captureless lambdas in the table can use these names.
const std::string vlc = "org.mpris.MediaPlayer2.vlc";
const std::string firefox = "org.mpris.MediaPlayer2.firefox.instance_1_7";
const std::string spotify = "org.mpris.MediaPlayer2.spotify";

// The lambda at the end turns each row's name into the test's name, so names must be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, MediaPause,
    ::testing::Values(
        PauseRow{"PlayingPausedThenResumed", {{vlc, S::Playing}}, nullptr, {{vlc, S::Paused}}, {{vlc, S::Playing}}},
        PauseRow{"PausedByTheUserStaysPaused",
                 {{vlc, S::Playing}, {spotify, S::Paused}, {firefox, S::Stopped}},
                 nullptr,
                 {{vlc, S::Paused}, {spotify, S::Paused}, {firefox, S::Stopped}},
                 {{vlc, S::Playing}, {spotify, S::Paused}, {firefox, S::Stopped}}},
        PauseRow{"StartedMeanwhileIsLeftAlone",
                 {{vlc, S::Playing}, {spotify, S::Paused}},
                 [](FakeMediaPlayers& p) { p.set(spotify, S::Playing); },
                 {{vlc, S::Paused}, {spotify, S::Paused}},
                 {{vlc, S::Playing}, {spotify, S::Playing}}},
        PauseRow{"SetGoingOrStoppedByTheUserMeanwhileIsNotTouched",
                 {{vlc, S::Playing}, {firefox, S::Playing}},
                 [](FakeMediaPlayers& p) {
                     p.set(vlc, S::Stopped);
                     p.set(firefox, S::Playing);
                 },
                 {{vlc, S::Paused}, {firefox, S::Paused}},
                 {{vlc, S::Stopped}, {firefox, S::Playing}}},
        PauseRow{"PlayedOnAndPausedAgainByTheUserStaysPaused",
                 {{vlc, S::Playing}, {firefox, S::Playing}},
                 [](FakeMediaPlayers& p) {
                     // vlc ends as Paused, just as the pauser left it, but its position went from
                     // 1'000'000 to 61'000'000, so it counts as the user's own pause. firefox
                     // moved by 400'000 and is still resumed.
                     p.set(vlc, S::Playing);  // the user plays on for a minute and pauses
                     p.setPosition(vlc, 61'000'000);
                     p.set(vlc, S::Paused);
                     p.setPosition(firefox, 1'400'000);  // settled a little after our pause
                 },
                 {{vlc, S::Paused}, {firefox, S::Paused}},
                 {{vlc, S::Paused}, {firefox, S::Playing}}},
        PauseRow{"AVanishedPlayerIsForgotten",
                 {{vlc, S::Playing}, {firefox, S::Playing}},
                 [](FakeMediaPlayers& p) { p.remove(firefox); },
                 {{vlc, S::Paused}, {firefox, S::Paused}},
                 {{vlc, S::Playing}}},
        PauseRow{"APlayerThatRefusesToPauseIsNotResumed",
                 {{vlc, S::Playing}},
                 nullptr,
                 {{vlc, S::Playing}},
                 {{vlc, S::Playing}},
                 {vlc}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaPauseRequests, ResumesOnlyThePlayersItPausedAndOnlyOnce) {
    auto players = std::make_shared<FakeMediaPlayers>();
    players->set(vlc, S::Playing);
    players->set(spotify, S::Paused);
    MediaPauser pauser(players);

    pauser.pausePlaying();
    pauser.resumePaused();
    pauser.resumePaused();

    // Compares the requests themselves, in order and number: spotify gets none, and the second
    // resumePaused adds none.
    EXPECT_EQ(players->requests(), (std::vector<std::string>{"pause " + vlc, "play " + vlc}));
}

}  // namespace
}  // namespace parlovo::test
