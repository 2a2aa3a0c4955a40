#pragma once
// The desktop's media players (MPRIS on Linux): which there are, whether they play, pause
// and play. Blocking (each call may wait for a player to answer, up to a short time-out):
// call it on a worker, never on the main thread. Thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parlovo {

enum class PlaybackStatus { Playing, Paused, Stopped };

class MediaPlayers {
public:
    virtual ~MediaPlayers() = default;
    // The players there are now, by a name that stays the same while the player runs.
    virtual std::vector<std::string> players() = 0;
    // Absent when the player is gone (or does not answer).
    virtual std::optional<PlaybackStatus> playbackStatus(const std::string& player) = 0;
    // The playback position in microseconds; absent when the player does not tell.
    virtual std::optional<std::int64_t> position(const std::string& player) = 0;
    // Whether the player took the request.
    virtual bool pause(const std::string& player) = 0;
    virtual bool play(const std::string& player) = 0;
};

}  // namespace parlovo
