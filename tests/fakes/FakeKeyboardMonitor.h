#pragma once
// A KeyboardMonitor driven by the test: it records what it was asked (start, stop, the
// withheld keys) and hands the test's events to the delegate synchronously, returning the
// delegate's answer. It can be told to fail start().
#include <string>
#include <vector>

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
    std::string unavailableReason() const override { return failReason; }

    bool isRunning() const { return delegate_ != nullptr; }

    // Delivers one event; PassThrough when not running (nobody would see it).
    KeyDisposition send(KeyEventType type, std::uint16_t keyCode, std::uint64_t flags, bool repeat = false) {
        if (!delegate_) return KeyDisposition::PassThrough;
        return delegate_->keyboardMonitorDidReceive(KeyEvent{type, keyCode, flags, repeat, 0});
    }

    std::string failReason;  // non-empty: start() fails
    int startCalls = 0;
    int stopCalls = 0;
    std::vector<std::uint16_t> withheldKeys;
    std::vector<std::vector<std::uint16_t>> withheldKeysHistory;

private:
    KeyboardMonitorDelegate* delegate_ = nullptr;
};

}  // namespace parlovo::test
