/*
 * Gives delivery tests a complete manager whose surroundings they can steer and inspect. A test
 * arranges the fakes, asks the manager for a delivery, moves the clock and then compares
 * clipboard, keystrokes and log. Nothing happens in real time, so deadlines can be checked to the
 * millisecond.
 */
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "delivery/ClipboardManagerImpl.h"
#include "fakes/FakeClipboard.h"
#include "fakes/FakeClipboardKeeper.h"
#include "fakes/FakeKeyboardSynth.h"
#include "fakes/FakeSystemLog.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/VirtualClock.h"
#include "platform/KeyboardMonitor.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/QueueNotifications.h"

namespace parlovo::test {

// A ClipboardManagerImpl on fakes; its delivery queue and the main queue share one
// virtual clock, and the pauses of the delivery queue are recorded instead of slept.
class DeliveryFixture : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse: the clock comes before the queue
    // and notifications that run on it, and the manager last, since it uses the others.
    VirtualClock clock;
    VirtualSerialQueue deliveryQueue{clock, "com.parlovo.textdelivery"};
    QueueNotifications notifications{clock};
    FakeKeyboardSynth synth;
    FakeClipboard clipboard;
    FakeClipboardKeeper keeper;
    FakeWorkspace workspace;
    MemoryUserDefaults defaults;
    std::shared_ptr<FakeSystemLog> systemLog = std::make_shared<FakeSystemLog>();
    std::vector<std::chrono::microseconds> sleeps;
    std::function<void()> onSleep;  // what the desktop does while the delivery queue pauses
    std::shared_ptr<ClipboardManagerImpl> manager =
        ClipboardManagerImpl::create({synth, clipboard, workspace, defaults, deliveryQueue, notifications, systemLog,
                                      [this](std::chrono::microseconds d) {
                                          // Recorded before the hook runs, so the hook can change
                                          // the focus or the clipboard in the middle of a delivery
                                          // and still find this pause in `sleeps`.
                                          sleeps.push_back(d);
                                          if (onSleep) onSleep();
                                      },
                                      &keeper});

    // The delivery log without its debug lines (timings); debugLog() has those alone.
    std::vector<std::string> log() const { return messages(false); }
    std::vector<std::string> debugLog() const { return messages(true); }
    // Comparing the two booleans keeps debug lines when `debug` is true and the other levels when
    // it is false; other categories are left out either way.
    std::vector<std::string> messages(bool debug) const {
        std::vector<std::string> out;
        for (const auto& e : systemLog->entries())
            if (e.category == "clipboard" && (e.level == SystemLog::Level::debug) == debug) out.push_back(e.message);
        return out;
    }

    static std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }
    static ClipboardItem item(std::vector<std::pair<std::string, std::string>> reps) {
        ClipboardItem i;
        for (auto& [t, b] : reps) i.representations.emplace_back(t, bytes(b));
        return i;
    }
    // What a paste puts on the clipboard. Tests compare whole items, so the manager's
    // representations must match these in type, bytes and order. The KDE hint asks clipboard
    // managers not to keep the text.
    static ClipboardItem transcriptItem(const std::string& text) {
        return item({{"text/plain;charset=utf-8", text},
                     {"text/plain", text},
                     {"com.parlovo.transcript", ""},
                     {"x-kde-passwordManagerHint", "secret"}});
    }
};

}  // namespace parlovo::test
