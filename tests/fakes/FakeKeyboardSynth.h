#pragma once
// Records what it was asked to type and press; modifier flags and failures are scripted.
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/KeyboardSynth.h"

namespace parlovo::test {

class FakeKeyboardSynth : public KeyboardSynth {
public:
    struct Chord {
        std::uint16_t keyCode;
        std::uint64_t flags;
        bool operator==(const Chord&) const = default;
    };

    bool isAvailable() const override { return true; }
    Status typeText(const std::u16string& chunk) override {
        std::scoped_lock lock(mutex_);
        chunks.push_back(chunk);
        if (leavesBindings) bound = true;
        if (failTyping) return Status::failure("typing refused");
        return success();
    }
    bool hasTemporaryBindings() const override {
        std::scoped_lock lock(mutex_);
        return bound;
    }
    void finishTyping() override {
        std::scoped_lock lock(mutex_);
        ++finishCalls;
        bound = false;
    }
    Status pressChord(std::uint16_t keyCode, std::uint64_t flags) override {
        std::scoped_lock lock(mutex_);
        chords.push_back({keyCode, flags});
        return success();
    }
    // Returns the scripted values in order, then `restingFlags`.
    std::uint64_t currentModifierFlags() const override {
        std::scoped_lock lock(mutex_);
        ++modifierReads;
        if (scriptedFlags.empty()) return restingFlags;
        auto v = scriptedFlags.front();
        scriptedFlags.pop_front();
        return v;
    }

    std::vector<std::u16string> chunks;
    std::vector<Chord> chords;
    int finishCalls = 0;
    bool failTyping = false;
    bool leavesBindings = false;  // typing leaves bindings until finishTyping()
    bool bound = false;
    mutable int modifierReads = 0;
    mutable std::deque<std::uint64_t> scriptedFlags;
    std::uint64_t restingFlags = 0;

private:
    mutable std::mutex mutex_;
};

}  // namespace parlovo::test
