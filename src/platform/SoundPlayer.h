#pragma once
// Plays a short sound file (WAV). play() returns once playback has been handed to the sound
// server, without waiting for it to finish; sounds may overlap. Never throws. What happened
// is returned so the caller can mention a missing sound server once; nothing is shown.
// Safe from any thread.
#include <string>

namespace parlovo {

enum class PlayOutcome {
    Started,
    FileUnusable,   // missing, unreadable or not a supported WAV file
    NoSoundServer,  // nothing to play to
};

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual PlayOutcome play(const std::string& path) = 0;
};

}  // namespace parlovo
