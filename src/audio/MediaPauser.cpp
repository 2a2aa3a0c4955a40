#include "audio/MediaPauser.h"

#include "base/DiagnosticLog.h"

namespace parlovo {

MediaPauser::MediaPauser(std::shared_ptr<MediaPlayers> players) : players_(std::move(players)) {}

void MediaPauser::pausePlaying() {
    // Players paused by an earlier recording that never ended stay on the list.
    for (const auto& player : players_->players()) {
        if (players_->playbackStatus(player) != PlaybackStatus::Playing) continue;
        if (!players_->pause(player)) continue;
        v2log("Media paused while dictating: " + player);
        paused_.push_back({player, players_->position(player)});
    }
}

std::vector<std::string> MediaPauser::paused() const {
    std::vector<std::string> names;
    for (const auto& p : paused_) names.push_back(p.player);
    return names;
}

void MediaPauser::resumePaused() {
    const auto paused = std::move(paused_);
    paused_.clear();
    for (const auto& [player, position] : paused) {
        // Still as we left it: paused. Playing means the user set it going again; stopped,
        // that they stopped it; absent, that it went away.
        if (players_->playbackStatus(player) != PlaybackStatus::Paused) continue;
        // Paused at a later place: the user played it on and paused it again.
        const auto now = players_->position(player);
        if (position && now && (*now - *position > kPositionTolerance.count() || *now < *position)) continue;
        if (players_->play(player)) v2log("Media resumed after dictating: " + player);
    }
}

}  // namespace parlovo
