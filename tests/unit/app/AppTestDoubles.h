#pragma once
// Stand-ins for the platform services the application delegate reads: the desktop's
// permissions and the update checker.
#include <functional>
#include <string>
#include <vector>

#include "fakes/CallJournal.h"
#include "platform/Updater.h"
#include "platform/Workspace.h"

namespace parlovo::test {

class StubWorkspace : public Workspace, public RecordingFake {
public:
    explicit StubWorkspace(std::shared_ptr<CallJournal> journal = nullptr)
        : RecordingFake("workspace", std::move(journal)) {}
    std::optional<AppIdentity> frontmostApplication() const override { return front; }
    bool activate(const AppIdentity&) override { return true; }
    bool openURL(const std::string& url) override {
        // The call goes to the journal as text and to `opened` as the bare address, so a test can
        // check it either way.
        record("openURL(" + url + ")");
        opened.push_back(url);
        return true;
    }
    std::vector<Screen> screens() const override { return {}; }
    std::pair<double, double> pointerLocation() const override { return {0, 0}; }
    bool isSecureInputActive() const override { return false; }
    bool isAccessibilityTrusted() const override { return accessibilityTrusted; }
    PermissionStatus microphonePermission() const override { return microphone; }
    void requestMicrophonePermission(std::function<void(bool)> done) override {
        record("requestMicrophonePermission");
        // Kept unanswered: the test calls the stored function with true or false. Doing so doesn't
        // change `microphone`, which the test must set itself if the status should follow.
        permissionRequests.push_back(std::move(done));
    }

    std::optional<AppIdentity> front;  // none by default
    bool accessibilityTrusted = true;
    PermissionStatus microphone = PermissionStatus::Authorized;
    std::vector<std::string> opened;
    std::vector<std::function<void(bool)>> permissionRequests;
};

class StubUpdater : public Updater {
public:
    void start() override { started = true; }
    void checkForUpdates() override {}
    void setCycleCallback(std::function<void(const UpdateCheckResult&)> fn) override { callback = std::move(fn); }

    bool started = false;
    // Empty until setCycleCallback is called; invoking it before then throws
    // std::bad_function_call.
    std::function<void(const UpdateCheckResult&)> callback;
};

}  // namespace parlovo::test
