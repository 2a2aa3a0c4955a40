#pragma once
// "Pause media while dictating": at the start of a recording, pauses the media players
// that are playing; at its end resumes exactly those — not a player that was paused
// already, one started meanwhile, or one the user set going again (or stopped) during the
// recording. A player that went away is forgotten without a word.
//
// Blocking (it talks to the players): run it on a worker, pause and resume in order
// (OrderedWorker). Not thread-safe itself: one caller at a time.
#include <memory>
#include <string>
#include <vector>

#include "platform/MediaPlayers.h"

namespace parlovo {

class MediaPauser {
public:
    explicit MediaPauser(std::shared_ptr<MediaPlayers> players);

    void pausePlaying();
    void resumePaused();
    // The players paused by the last pausePlaying() and not resumed yet.
    const std::vector<std::string>& paused() const { return paused_; }

private:
    std::shared_ptr<MediaPlayers> players_;
    std::vector<std::string> paused_;
};

}  // namespace parlovo
