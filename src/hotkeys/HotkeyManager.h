#pragma once
// Global hotkey detection as the application drives it. Main thread.
#include "base/SharedTypes.h"

namespace parlovo {

class HotkeyManagerDelegate {
public:
    virtual ~HotkeyManagerDelegate() = default;
    virtual void hotkeyManagerDidStartRecording(RecordingMode mode) = 0;
    virtual void hotkeyManagerDidStopRecording() = 0;
    virtual void hotkeyManagerDidRequestPaste() = 0;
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
};

}  // namespace parlovo
