#pragma once
// KeyboardMonitor on X11. A thread of its own owns a private X connection (so no toolkit
// can swallow events) and listens to XInput2 raw key events on the root window for all
// master devices: nothing is grabbed and every key still reaches the focused window.
// The modifier state is kept from the modifier keys seen down; a press without a release
// is an auto-repeat. Events we typed ourselves (recorded in the SyntheticKeyLedger by the
// typing back-end) are dropped; every other client's keys, XTest ones included, count.
//
// Withheld keys get a passive synchronous grab (XGrabKey under any modifiers): each press
// freezes the keyboard until the main thread's delegate answers. The X thread posts the
// event to the main queue and waits for the answer for at most kDecisionTimeout; then it
// replays the press to the focused window (PassThrough, or no answer in time) or keeps it
// (Consume). A kept press holds the keyboard grab until that key is released, so the
// keys pressed or released meanwhile (the rest of the gesture) are withheld as well.
//
// Grabbed chords are passive asynchronous grabs: the chord's press and release (and every
// key event until that release) come as core events of ours, the press marked as the
// chord's. Presses made while another client holds an active keyboard grab are marked
// grabbedElsewhere (see openGrabWitness in the source). Event times are the server's.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/MainQueue.h"
#include "platform/KeyboardMonitor.h"
#include "platform/OwnKeyboardGrab.h"
#include "platform/SyntheticKeyLedger.h"

namespace parlovo {

class X11KeyboardMonitor : public KeyboardMonitor {
public:
    static constexpr std::chrono::milliseconds kDecisionTimeout{250};

    // `main` and `ledger` must outlive the monitor.
    // `ownGrab` (may be null) is kept up to date with our own active keyboard grab.
    X11KeyboardMonitor(MainQueue& main, SyntheticKeyLedger& ledger, OwnKeyboardGrab* ownGrab = nullptr);
    ~X11KeyboardMonitor() override;  // stops
    X11KeyboardMonitor(const X11KeyboardMonitor&) = delete;
    X11KeyboardMonitor& operator=(const X11KeyboardMonitor&) = delete;

    // Blocks until the X connection is open and XInput2 is confirmed (or not).
    bool start(KeyboardMonitorDelegate* delegate) override;
    void stop() override;
    void setWithheldKeys(const std::vector<std::uint16_t>& keyCodes) override;
    // Each chord is taken with XGrabKey under every combination of the lock modifiers.
    void setGrabbedChords(const std::vector<GrabbedChord>& chords) override;
    std::string unavailableReason() const override { return reason_; }

    // Main thread. Calls `fn` on the main thread once the X thread has applied every
    // earlier setWithheldKeys (at once when not running). Does not block.
    void whenSettled(std::function<void()> fn);

    struct Shared;  // state shared by the main thread, the X thread and queued events

private:
    MainQueue& main_;
    SyntheticKeyLedger& ledger_;
    OwnKeyboardGrab* ownGrab_;
    std::vector<std::uint16_t> withheld_;
    std::vector<GrabbedChord> chords_;
    std::string reason_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace parlovo
