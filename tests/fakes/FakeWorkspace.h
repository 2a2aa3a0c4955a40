/*
 * Answers questions about the desktop from public fields and records the actions requested of it.
 * The methods lock a private mutex, but direct access to the fields does not, so a test should set
 * them before other threads use the object and read them once those threads are done.
 */
#pragma once
// A scripted desktop: the frontmost application, secure input, screens and pointer are
// set by the test; activations and opened addresses are recorded.
#include <mutex>
#include <vector>

#include "platform/Workspace.h"

namespace parlovo::test {

class FakeWorkspace : public Workspace {
public:
    std::optional<AppIdentity> frontmostApplication() const override {
        std::scoped_lock lock(mutex_);
        return frontmost;
    }
    bool activate(const AppIdentity& app) override {
        std::scoped_lock lock(mutex_);
        // Recorded whatever the outcome, so a test can also count refused activations.
        activated.push_back(app);
        return activateSucceeds;
    }
    bool openURL(const std::string& url) override {
        std::scoped_lock lock(mutex_);
        openedURLs.push_back(url);
        return openSucceeds;
    }
    std::vector<Screen> screens() const override {
        std::scoped_lock lock(mutex_);
        return screenList;
    }
    std::pair<double, double> pointerLocation() const override {
        std::scoped_lock lock(mutex_);
        return pointer;
    }
    bool isSecureInputActive() const override {
        std::scoped_lock lock(mutex_);
        return secureInput;
    }
    bool isAccessibilityTrusted() const override {
        std::scoped_lock lock(mutex_);
        return accessibilityTrusted;
    }
    PermissionStatus microphonePermission() const override {
        std::scoped_lock lock(mutex_);
        return microphone;
    }
    void requestMicrophonePermission(std::function<void(bool)> done) override {
        bool granted;
        {
            std::scoped_lock lock(mutex_);
            ++microphoneRequests;
            granted = grantMicrophoneOnRequest;
            // A refusal leaves the status as it was; it is not turned into a denied one.
            if (granted) microphone = PermissionStatus::Authorized;
        }
        // Called after the lock is released, so the callback may ask for microphonePermission() at
        // once without deadlock.
        if (done) done(granted);
    }

    static AppIdentity app(std::string id, std::string name = {}) {
        AppIdentity a;
        // Must come before the move below, which leaves id unspecified. app("x") gives the name
        // "x" too.
        a.name = name.empty() ? id : name;
        a.bundleId = std::move(id);
        return a;
    }

    std::optional<AppIdentity> frontmost;
    bool secureInput = false;
    bool accessibilityTrusted = true;
    PermissionStatus microphone = PermissionStatus::Authorized;
    bool grantMicrophoneOnRequest = true;
    // One screen of 1920 by 1080, whose second rectangle is 30 units less high.
    std::vector<Screen> screenList{Screen{{0, 0, 1920, 1080}, {0, 0, 1920, 1050}}};
    std::pair<double, double> pointer{100, 100};
    bool activateSucceeds = true;
    bool openSucceeds = true;
    std::vector<AppIdentity> activated;
    std::vector<std::string> openedURLs;
    int microphoneRequests = 0;

private:
    mutable std::mutex mutex_;
};

}  // namespace parlovo::test
