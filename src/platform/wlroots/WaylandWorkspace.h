#pragma once
// Workspace on a Wayland session: the frontmost application and its activation come from
// the compositor's window list (WaylandWindowList: app_id as the identifier);
// addresses open through xdg-open, which hands them to the desktop's portal or handler.
// What Wayland does not tell an ordinary client is reported as unknown: there is no global
// pointer position (0, 0), no screen list (the compositor places the overlay itself), and
// no way to see another client's keyboard grab (secure input is never reported).
//
// Thread-safe when the tracker is; activate() blocks for one round trip.
#include "platform/Workspace.h"

namespace parlovo {

class WaylandWindowList;

class WaylandWorkspace : public Workspace {
public:
    // `tracker` (may be null: no window list) must outlive this object. `syntheticInput`:
    // whether our keystrokes can reach windows (the typing back-end is available).
    WaylandWorkspace(WaylandWindowList* tracker, bool syntheticInput);

    std::optional<AppIdentity> frontmostApplication() const override;
    bool activate(const AppIdentity& app) override;
    bool openURL(const std::string& url) override;
    std::vector<Screen> screens() const override { return {}; }
    std::pair<double, double> pointerLocation() const override { return {0, 0}; }
    bool isSecureInputActive() const override { return false; }
    bool isAccessibilityTrusted() const override { return syntheticInput_; }
    PermissionStatus microphonePermission() const override { return PermissionStatus::Authorized; }
    void requestMicrophonePermission(std::function<void(bool)> done) override;

private:
    WaylandWindowList* tracker_;
    const bool syntheticInput_;
};

}  // namespace parlovo
