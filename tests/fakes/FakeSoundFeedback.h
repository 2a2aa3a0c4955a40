/*
 * Logs the start and stop cues silently; in a shared journal they read "sound.start" and
 * "sound.stop", which fixes their place among other calls.
 */
#pragma once
#include "fakes/CallJournal.h"
#include "overlay/SoundFeedback.h"

namespace parlovo::test {

class FakeSoundFeedback : public SoundFeedback, public RecordingFake {
public:
    explicit FakeSoundFeedback(std::shared_ptr<CallJournal> journal = nullptr)
        : RecordingFake("sound", std::move(journal)) {}
    void playStartSound() override { record("start"); }
    void playStopSound() override { record("stop"); }
};

}  // namespace parlovo::test
