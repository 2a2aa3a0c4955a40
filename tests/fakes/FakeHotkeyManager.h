/*
 * Turns hotkey control calls into recorded calls plus two flags, running and paused, which a test
 * can read or preset. No keys are watched here, so a gesture happens when the test calls the
 * delegate itself.
 */
#pragma once
#include "fakes/CallJournal.h"
#include "hotkeys/HotkeyManager.h"

namespace parlovo::test {

// Records start/stop/reloadConfig/pause/resume; start() answers `startSucceeds`. The test plays the
// gestures through delegate().
class FakeHotkeyManager : public HotkeyManager, public RecordingFake {
public:
    explicit FakeHotkeyManager(std::shared_ptr<CallJournal> journal = nullptr)
        : RecordingFake("hotkeys", std::move(journal)) {}
    void setDelegate(HotkeyManagerDelegate* d) override { delegate_ = d; }
    bool start() override {
        record("start");
        // A refused start also clears running, even if an earlier start had succeeded.
        running = startSucceeds;
        return startSucceeds;
    }
    bool isRunning() const override { return running; }
    bool running = false;
    void stop() override {
        record("stop");
        running = false;
    }
    void reloadConfig() override { record("reloadConfig"); }
    void setPaused(bool p) override {
        record(p ? "pause" : "resume");
        paused = p;
    }
    bool paused = false;
    void recordingDidEnd() override { record("recordingDidEnd"); }

    // Null until setDelegate() has been called.
    HotkeyManagerDelegate* delegate() const { return delegate_; }
    bool startSucceeds = true;

private:
    HotkeyManagerDelegate* delegate_ = nullptr;
};

}  // namespace parlovo::test
