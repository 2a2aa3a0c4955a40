#pragma once
// The desktop: frontmost application, activation, opening addresses, screens and pointer,
// secure input and permissions. Main thread unless noted.
// On Linux: bundleId is the WM_CLASS class (X11) or app_id (Wayland); "secure input" means
// another client holds a keyboard grab (a locker, a password prompt); the accessibility
// permission is the X server's XTEST and XInput2 extensions; PermissionStatus keeps its four
// values, and microphone access is never gated (Authorized).
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace parlovo {

struct AppIdentity {
    std::string bundleId;  // On Linux: the WM_CLASS class on X11, the app_id on Wayland
    std::string name;
    unsigned long windowId = 0;
};

// The same window: by its id where both have one, else by application id.
inline bool isSameWindow(const AppIdentity& a, const AppIdentity& b) {
    if (a.windowId != 0 && b.windowId != 0) return a.windowId == b.windowId;
    return a.bundleId == b.bundleId;
}

// Screen coordinates with the origin at the BOTTOM LEFT of the whole desktop (on X11 the
// root window) and y growing UPWARD; (x, y) is the rectangle's bottom-left corner. X11,
// Wayland and Qt are top-left with y downward: X11Workspace flips into this convention,
// OverlayViewControllerImpl flips back. pointerLocation() uses it too.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

struct Screen {
    Rect frame;
    Rect visibleFrame;
};

enum class PermissionStatus { NotDetermined, Restricted, Denied, Authorized };

class Workspace {
public:
    virtual ~Workspace() = default;
    virtual std::optional<AppIdentity> frontmostApplication() const = 0;  // any thread
    virtual bool activate(const AppIdentity& app) = 0;
    virtual bool openURL(const std::string& url) = 0;
    virtual std::vector<Screen> screens() const = 0;
    virtual std::pair<double, double> pointerLocation() const = 0;  // global, bottom-left origin
    virtual bool isSecureInputActive() const = 0;                   // any thread
    virtual bool isAccessibilityTrusted() const = 0;
    virtual PermissionStatus microphonePermission() const = 0;
    virtual void requestMicrophonePermission(std::function<void(bool)> done) = 0;
};

}  // namespace parlovo
