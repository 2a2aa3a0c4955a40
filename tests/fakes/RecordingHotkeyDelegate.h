#pragma once
// A HotkeyManagerDelegate that writes each request it gets into one list, in order:
// "start long" / "start short", "stop", "cancel", "paste-again". A test may add its own
// entries (a broadcast it observes) to show where they fall among the requests.
#include <string>
#include <vector>

#include "base/SharedTypes.h"
#include "hotkeys/HotkeyManager.h"

namespace parlovo::test {

class RecordingHotkeyDelegate : public HotkeyManagerDelegate {
public:
    void hotkeyManagerDidStartRecording(RecordingMode mode) override {
        requests.push_back(std::string("start ") + recordingModeName(mode));
    }
    void hotkeyManagerDidStopRecording() override { requests.push_back("stop"); }
    void hotkeyManagerDidRequestPaste() override { requests.push_back("paste-again"); }
    void hotkeyManagerDidCancelRecording() override { requests.push_back("cancel"); }

    std::vector<std::string> requests;
};

}  // namespace parlovo::test
