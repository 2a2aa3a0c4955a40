#pragma once
// The compositor's list of windows as far as a Workspace needs it: which one is active and
// a way to activate one again. wlroots compositors tell it through foreign-toplevel, KWin
// through plasma-window-management. Thread-safe in every implementation.
#include <optional>
#include <string>

#include "base/Result.h"
#include "platform/Workspace.h"

namespace parlovo {

class WaylandWindowList {
public:
    virtual ~WaylandWindowList() = default;
    virtual bool isAvailable() const = 0;
    virtual std::string unavailableReason() const = 0;
    // The active window as an application: bundleId = app_id, name = title, windowId = ours.
    virtual std::optional<AppIdentity> frontmost() const = 0;
    // Activates the window app.windowId if it still exists, else the window of the same
    // app_id that was active last. False when there is none.
    virtual bool activate(const AppIdentity& app) = 0;
};

// Whether keys a Wayland back-end sends to whichever window has the keyboard focus reach a
// window, as far as `list` (may be null) tells; `frontmost` is the active window as the
// Workspace sees it. A list that names no active window (all closed or minimised, an empty
// workspace) means they would go nowhere. Without a list nothing can be told, and they are
// sent.
inline Status reachThroughWindowList(const WaylandWindowList* list, const std::optional<AppIdentity>& frontmost) {
    if (list && list->isAvailable() && !frontmost) return Status::failure("no window has the keyboard focus");
    return success();
}

}  // namespace parlovo
