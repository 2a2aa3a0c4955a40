#pragma once
// "Pause media while dictating": at the start of a recording, pauses the media players
// that are playing; at its end resumes exactly those — not a player that was paused
// already, one started meanwhile, or one the user set going again, stopped, or played on
// and paused again during the recording (its position moved on). A player that went away
// is forgotten without a word.
//
// Blocking (it talks to the players): run it on a worker, pause and resume in order
// (OrderedWorker). Not thread-safe itself: one caller at a time.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MediaPlayers.h"

namespace parlovo {

class MediaPauser {
public:
    // A paused player whose position moved on by more than this was played meanwhile; less
    // is the player settling after our pause.
    static constexpr std::chrono::microseconds kPositionTolerance{1'000'000};

    explicit MediaPauser(std::shared_ptr<MediaPlayers> players);

    void pausePlaying();
    void resumePaused();
    // The players paused by the last pausePlaying() and not resumed yet.
    std::vector<std::string> paused() const;

private:
    struct Paused {
        std::string player;
        std::optional<std::int64_t> position;  // right after our pause
    };
    std::shared_ptr<MediaPlayers> players_;
    std::vector<Paused> paused_;
};

}  // namespace parlovo
