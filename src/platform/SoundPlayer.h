#pragma once
// Plays a short sound file. Blocking until playback is queued; never throws; a missing
// file or no sound server is a silent no-op.
#include <string>

namespace parlovo {

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const std::string& path) = 0;
};

}  // namespace parlovo
