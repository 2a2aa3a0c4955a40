#pragma once
// The compositor's list of windows as far as a Workspace needs it: which one is active and
// a way to activate one again. wlroots compositors tell it through foreign-toplevel, KWin
// through plasma-window-management. Thread-safe in every implementation.
#include <optional>
#include <string>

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

}  // namespace parlovo
