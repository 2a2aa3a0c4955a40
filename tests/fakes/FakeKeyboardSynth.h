#pragma once
// Records what it was asked to type and press, in order; held modifiers and failures are
// scripted.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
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
    bool canTypeIntoFocusedWindow() const override { return typable; }
    bool canType(const std::u16string& text) const override {
        // Scripted: a back-end that types only what the layout has (ASCII here).
        if (!asciiOnly) return true;
        for (char16_t c : text)
            if (c > 0x7E) return false;
        return true;
    }
    Status canReach(const std::optional<AppIdentity>& frontmost) const override {
        std::scoped_lock lock(mutex_);
        reachAskedFor.push_back(frontmost);
        if (unreachable) return Status::failure(*unreachable);
        return success();
    }
    Status typeText(const std::u16string& chunk) override {
        std::scoped_lock lock(mutex_);
        chunks.push_back(chunk);
        journal.push_back("type");
        if (leavesBindings) bound = true;
        if (failTyping) return Status::failure("typing refused");
        return success();
    }
    void prepareTyping(const std::u16string& text) override {
        std::scoped_lock lock(mutex_);
        prepared.push_back(text);
    }
    bool typesWithoutWaiting(const std::u16string&) override { return !mustWait; }
    bool hasTemporaryBindings() const override {
        std::scoped_lock lock(mutex_);
        return bound;
    }
    std::chrono::milliseconds timeUntilBindingsUndoable() const override {
        std::scoped_lock lock(mutex_);
        return bound ? untilUndoable : std::chrono::milliseconds{};
    }
    void finishTyping() override {
        std::scoped_lock lock(mutex_);
        ++finishCalls;
        bound = false;
    }
    Status pressChord(std::uint16_t keyCode, std::uint64_t flags) override {
        std::function<void(const Chord&)> window;
        {
            std::scoped_lock lock(mutex_);
            chords.push_back({keyCode, flags});
            journal.push_back("chord");
            if (failChord) return Status::failure("chord refused");
            window = onChord;
        }
        if (window) window({keyCode, flags});
        return success();
    }
    // Returns the scripted values in order, then `restingHeld`.
    std::vector<std::string> heldModifiers() const override {
        std::scoped_lock lock(mutex_);
        ++modifierReads;
        if (scriptedHeld.empty()) return restingHeld;
        auto v = scriptedHeld.front();
        scriptedHeld.pop_front();
        return v;
    }
    void releaseHeldModifiers() override {
        std::scoped_lock lock(mutex_);
        journal.push_back("release");
        if (!releaseWorks) return;
        scriptedHeld.clear();
        restingHeld.clear();
    }

    std::vector<std::u16string> chunks;
    std::vector<std::u16string> prepared;  // whole texts announced before their chunks
    bool mustWait = false;                 // typing would wait for the target between bindings
    std::vector<Chord> chords;
    int finishCalls = 0;
    bool failTyping = false;
    bool asciiOnly = false;  // canType() is true only for ASCII
    bool failChord = false;
    std::optional<std::string> unreachable;  // canReach fails with these words
    mutable std::vector<std::optional<AppIdentity>> reachAskedFor;
    bool leavesBindings = false;  // typing leaves bindings until finishTyping()
    bool bound = false;
    std::chrono::milliseconds untilUndoable{1500};  // while bound, after each typing
    std::vector<std::string> journal;               // "type", "chord", "release"
    mutable int modifierReads = 0;
    mutable std::deque<std::vector<std::string>> scriptedHeld;
    std::vector<std::string> restingHeld;
    bool releaseWorks = true;                   // false: the modifiers stay down after releaseHeldModifiers
    bool typable = true;                        // false: the focused window takes only a paste chord
    std::function<void(const Chord&)> onChord;  // the focused window acting on a chord

private:
    mutable std::mutex mutex_;
};

}  // namespace parlovo::test
