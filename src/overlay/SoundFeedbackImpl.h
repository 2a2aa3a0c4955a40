#pragma once
// Plays the start and stop sounds on its own serial queue ("com.parlovo.soundfeedback"), so
// the caller never waits for a file or the sound server. Sounds requested back to back start
// in the order requested. A missing file or no sound server plays nothing; the caller hears
// of neither (a missing server is logged once).
// playStartSound/playStopSound: any thread, return at once.
#include <atomic>
#include <memory>
#include <string>

#include "base/Names.h"
#include "base/SerialQueue.h"
#include "overlay/SoundFeedback.h"
#include "platform/SoundPlayer.h"

namespace parlovo {

struct SoundFiles {
    std::string start;  // absolute paths of WAV files
    std::string stop;
};

// The shipped sounds: "start.wav" and "stop.wav" in the first of
// <executableDir>/../share/parlovo/sounds (installed) and the source tree's resources/sounds
// (a build-tree run) that holds both.
SoundFiles shippedSoundFiles(const std::string& executableDir);

class SoundFeedbackImpl : public SoundFeedback {
public:
    static constexpr const char* kQueueLabel = names::kSoundFeedbackQueue;

    SoundFeedbackImpl(std::shared_ptr<SoundPlayer> player, std::shared_ptr<SerialQueue> queue, SoundFiles files);
    // With a queue of its own.
    SoundFeedbackImpl(std::shared_ptr<SoundPlayer> player, SoundFiles files);

    void playStartSound() override;
    void playStopSound() override;

private:
    void play(const std::string& path);

    std::shared_ptr<SoundPlayer> player_;
    std::shared_ptr<SerialQueue> queue_;
    SoundFiles files_;
    // Also the liveness token of queued jobs: they do nothing once this object is gone.
    std::shared_ptr<std::atomic<bool>> serverMissingReported_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace parlovo
