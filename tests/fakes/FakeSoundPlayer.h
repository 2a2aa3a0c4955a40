#pragma once
// Records the paths it was asked to play, in order; can be told what to answer.
#include <mutex>
#include <string>
#include <vector>

#include "platform/SoundPlayer.h"

namespace parlovo::test {

class FakeSoundPlayer : public SoundPlayer {
public:
    PlayOutcome play(const std::string& path) override {
        std::scoped_lock lock(mutex_);
        played_.push_back(path);
        return outcome_;
    }
    void setOutcome(PlayOutcome outcome) {
        std::scoped_lock lock(mutex_);
        outcome_ = outcome;
    }
    std::vector<std::string> played() const {
        std::scoped_lock lock(mutex_);
        return played_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> played_;
    PlayOutcome outcome_ = PlayOutcome::Started;
};

}  // namespace parlovo::test
