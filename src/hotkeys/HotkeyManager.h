#pragma once
// Global hotkey detection as the application drives it. Main thread.
#include "base/Duration.h"
#include "base/SharedTypes.h"

namespace parlovo {

// A short hold of one modifier may still turn out to be a key combination (AltGr+Q types
// '@'). Its recording starts at the press so that no word is lost, but nothing is shown or
// played for it before it was held alone this long: a combination inside it goes unnoticed.
inline constexpr Seconds kShortHoldGraceSeconds{0.15};

// A request to start something (a recording, a paste, a window) that reaches the main thread
// this long after it was made waited for a busy program: it is not carried out late, when
// the user has moved on (a stale toggle would start a recording, a window would open under
// the next delivery). A stop is carried out however late it comes.
inline constexpr Seconds kLateRequestSeconds{2.0};

class HotkeyManagerDelegate {
public:
    virtual ~HotkeyManagerDelegate() = default;
    virtual void hotkeyManagerDidStartRecording(RecordingMode mode) = 0;
    virtual void hotkeyManagerDidStopRecording() = 0;
    virtual void hotkeyManagerDidRequestPaste() = 0;
    // The short hold that started the running recording was a key combination after all:
    // the recording is dropped without a trace (nothing delivered, kept or played).
    virtual void hotkeyManagerDidCancelRecording() = 0;
};

class HotkeyManager {
public:
    virtual ~HotkeyManager() = default;
    virtual void setDelegate(HotkeyManagerDelegate* delegate) = 0;  // not owned
    // Starts the monitors; false (with the printed reasons) when they cannot run.
    virtual bool start() = 0;
    virtual void stop() = 0;
    // True between a successful start() and stop().
    virtual bool isRunning() const = 0;
    // Re-reads the stored configuration.
    virtual void reloadConfig() = 0;
    // While paused (a hotkey capture runs) no key is watched or withheld; a paused manager
    // stays started or stopped as start()/stop() leave it and resumes only if started.
    virtual void setPaused(bool paused) = 0;
    // The session ended without a stop gesture (the connection gave up, no token): the
    // recording the manager started is forgotten, so that the next gesture starts one.
    virtual void recordingDidEnd() = 0;
};

}  // namespace parlovo
