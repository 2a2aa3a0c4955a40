#pragma once
// The windows of a wlroots compositor through the foreign-toplevel protocol: which one is
// active (its app_id as the application's identifier, its title as the name) and a way to
// activate a window again. A Workspace implementation for Wayland uses it for
// frontmostApplication() and activate().
//
// Thread-safe. frontmost() and windows() read the state the event thread keeps up to date
// and never block; activate() hops to the event thread and waits for the compositor to
// handle the request.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Workspace.h"
#include "platform/wayland/WaylandWindowList.h"

struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

namespace parlovo {

class WaylandConnection;

class WaylandToplevelTracker : public WaylandWindowList {
public:
    struct Window {
        std::uint64_t id = 0;  // ours, unique for the life of this tracker
        std::string appId;
        std::string title;
        bool activated = false;
        std::uint64_t activatedOrder = 0;  // grows each time a window becomes active
    };

    // `connection` must outlive this object.
    explicit WaylandToplevelTracker(WaylandConnection& connection);
    ~WaylandToplevelTracker() override;

    bool isAvailable() const override;
    std::string unavailableReason() const override;

    // The active window as an application: bundleId = app_id, name = title, windowId = id.
    std::optional<AppIdentity> frontmost() const override;
    std::vector<Window> windows() const;
    // Activates the window app.windowId if it still exists, else the window of the same
    // app_id that was active last. False when there is none or no seat.
    bool activate(const AppIdentity& app) override;

    // Event thread only (listeners).
    struct Listeners;

private:
    struct Handle {
        zwlr_foreign_toplevel_handle_v1* proxy = nullptr;
        Window shown;    // as of the last done event
        Window pending;  // collecting until the next done event
    };

    void onToplevel(zwlr_foreign_toplevel_handle_v1* proxy);
    void onDone(zwlr_foreign_toplevel_handle_v1* proxy);
    void onClosed(zwlr_foreign_toplevel_handle_v1* proxy);
    Handle* find(zwlr_foreign_toplevel_handle_v1* proxy);

    WaylandConnection& connection_;
    std::string unavailableReason_;                        // set in the constructor only
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;  // event thread

    mutable std::mutex mutex_;  // guards the members below (written on the event thread)
    std::vector<std::unique_ptr<Handle>> handles_;
    std::uint64_t nextId_ = 1;
    std::uint64_t activations_ = 0;
};

}  // namespace parlovo
