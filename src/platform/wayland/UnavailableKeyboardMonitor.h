#pragma once
// KeyboardMonitor for sessions where global key watching is impossible (every Wayland
// compositor keeps keys from clients without the focus): start() always fails, with a
// reason that points at the commands a key binding of the desktop can run instead.
// Main thread.
#include <string>

#include "platform/KeyboardMonitor.h"

namespace parlovo {

class UnavailableKeyboardMonitor : public KeyboardMonitor {
public:
    // Logs the reason (standard output included); returns false.
    bool start(KeyboardMonitorDelegate* delegate) override;
    void stop() override {}
    void setWithheldKeys(const std::vector<std::uint16_t>&) override {}
    void setGrabbedChords(const std::vector<GrabbedChord>&) override {}
    std::string unavailableReason() const override;
};

}  // namespace parlovo
