#pragma once
// A KeyboardMonitor driven by the test: it records what it was asked (start, stop, the
// withheld keys, the grabbed chords) and hands the test's events to the delegate
// synchronously, returning the delegate's answer. Events carry the time of `clock` when one
// is set. It can be told to fail start().
#include <optional>
#include <string>
#include <vector>

#include "base/MainQueue.h"
#include "platform/KeyboardMonitor.h"

namespace parlovo::test {

class FakeKeyboardMonitor : public KeyboardMonitor {
public:
    bool start(KeyboardMonitorDelegate* delegate) override {
        ++startCalls;
        if (!failReason.empty()) return false;
        delegate_ = delegate;
        return true;
    }
    void stop() override {
        ++stopCalls;
        delegate_ = nullptr;
    }
    void setWithheldKeys(const std::vector<std::uint16_t>& keyCodes) override {
        withheldKeys = keyCodes;
        withheldKeysHistory.push_back(keyCodes);
    }
    void setGrabbedChords(const std::vector<GrabbedChord>& chords) override { grabbedChords = chords; }
    std::string unavailableReason() const override { return failReason; }

    bool isRunning() const { return delegate_ != nullptr; }

    // Delivers one event; PassThrough when not running (nobody would see it).
    KeyDisposition send(KeyEventType type, std::uint16_t keyCode, std::uint64_t flags, bool repeat = false) {
        KeyEvent event{type, keyCode, flags, repeat, clock ? clock->now() : Seconds{0}};
        if (clock && readDelay) event.readAt = clock->now() - *readDelay;
        return send(event);
    }
    KeyDisposition send(KeyEvent event) {
        if (!delegate_) return KeyDisposition::PassThrough;
        event.grabbedElsewhere = event.grabbedElsewhere || grabbedElsewhere;
        return delegate_->keyboardMonitorDidReceive(event);
    }
    // Reports a grab that could not be taken, as the platform would after setWithheldKeys.
    void failGrab(GrabPurpose purpose, std::uint16_t keyCode, const std::string& reason) {
        if (delegate_) delegate_->keyboardMonitorGrabFailed(purpose, keyCode, reason);
    }

    const MainQueue* clock = nullptr;  // stamps the events; 0 when absent
    // Events were read this long before they reach the delegate (a busy main thread); none:
    // the event says nothing of it.
    std::optional<Seconds> readDelay;
    bool grabbedElsewhere = false;  // marks every event as seen under another client's grab
    std::string failReason;         // non-empty: start() fails
    int startCalls = 0;
    int stopCalls = 0;
    std::vector<std::uint16_t> withheldKeys;
    std::vector<std::vector<std::uint16_t>> withheldKeysHistory;
    std::vector<GrabbedChord> grabbedChords;

private:
    KeyboardMonitorDelegate* delegate_ = nullptr;
};

}  // namespace parlovo::test
