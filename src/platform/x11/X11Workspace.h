#pragma once
// Workspace on X11 and EWMH, on its own display connection: the frontmost application is
// the client of _NET_ACTIVE_WINDOW (its WM_CLASS class as the id), activation is the
// _NET_ACTIVE_WINDOW client message, screens come from XRandR monitors, secure input is a
// keyboard grab held by another client. Thread-safe; every call is one or a few round trips.
#include <memory>
#include <mutex>
#include <string>

#include "platform/OwnKeyboardGrab.h"
#include "platform/Workspace.h"

struct _XDisplay;

namespace parlovo {

class X11Workspace : public Workspace {
public:
    // `ownGrab` (may be null): our own keyboard grab, which never counts as secure input.
    explicit X11Workspace(const char* displayName = nullptr, const OwnKeyboardGrab* ownGrab = nullptr);
    ~X11Workspace() override;

    std::optional<AppIdentity> frontmostApplication() const override;
    bool activate(const AppIdentity& app) override;
    bool openURL(const std::string& url) override;
    std::vector<Screen> screens() const override;
    std::pair<double, double> pointerLocation() const override;
    bool isSecureInputActive() const override;
    bool isAccessibilityTrusted() const override;
    PermissionStatus microphonePermission() const override { return PermissionStatus::Authorized; }
    void requestMicrophonePermission(std::function<void(bool)> done) override;

    bool isAvailable() const { return static_cast<bool>(display_); }

private:
    struct DisplayCloser {
        void operator()(_XDisplay* d) const;
    };
    std::optional<AppIdentity> identityLocked(unsigned long window) const;
    unsigned long activeWindowLocked() const;

    std::unique_ptr<_XDisplay, DisplayCloser> display_;
    bool hasXTest_ = false;
    const OwnKeyboardGrab* ownGrab_ = nullptr;
    mutable std::mutex mutex_;
};

}  // namespace parlovo
