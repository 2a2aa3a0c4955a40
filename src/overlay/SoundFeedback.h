#pragma once
// Start and stop sounds. Never blocks the caller.
namespace parlovo {

class SoundFeedback {
public:
    virtual ~SoundFeedback() = default;
    virtual void playStartSound() = 0;
    virtual void playStopSound() = 0;
};

}  // namespace parlovo
