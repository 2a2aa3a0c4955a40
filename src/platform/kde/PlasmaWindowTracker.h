#pragma once
// The windows of KWin through plasma-window-management: which one is active (its app_id as
// the application's identifier, so routing and terminal detection work as elsewhere; its
// title as the name) and a way to activate one again. KWin offers the protocol only to a
// program whose desktop entry lists it in X-KDE-Wayland-Interfaces.
//
// Thread-safe. frontmost() reads the state the event thread keeps up to date and never
// blocks; activate() hops to the event thread and waits for KWin to handle the request.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/wayland/WaylandWindowList.h"

struct org_kde_plasma_window_management;
struct org_kde_plasma_window;

namespace parlovo {

class WaylandConnection;

class PlasmaWindowTracker : public WaylandWindowList {
public:
    struct Window {
        std::uint64_t id = 0;  // ours, unique for the life of this tracker
        std::string appId;
        std::string title;
        std::uint32_t pid = 0;
        bool active = false;
        std::uint64_t activatedOrder = 0;  // grows each time a window becomes active
    };

    // `connection` must outlive this object.
    explicit PlasmaWindowTracker(WaylandConnection& connection);
    ~PlasmaWindowTracker() override;
    PlasmaWindowTracker(const PlasmaWindowTracker&) = delete;
    PlasmaWindowTracker& operator=(const PlasmaWindowTracker&) = delete;

    bool isAvailable() const override;
    std::string unavailableReason() const override;
    std::optional<AppIdentity> frontmost() const override;
    bool activate(const AppIdentity& app) override;
    std::vector<Window> windows() const;
    // The active window with its process id.
    std::optional<Window> activeWindow() const;

    // Event thread only (listeners).
    struct Listeners;

private:
    struct Handle {
        org_kde_plasma_window* proxy = nullptr;
        std::uint32_t kwinId = 0;
        Window window;
    };

    void onWindow(std::uint32_t kwinId, const char* uuid);
    void onState(org_kde_plasma_window* proxy, std::uint32_t flags);
    void onUnmapped(org_kde_plasma_window* proxy);
    Handle* find(org_kde_plasma_window* proxy);

    WaylandConnection& connection_;
    std::string unavailableReason_;                        // set in the constructor only
    org_kde_plasma_window_management* manager_ = nullptr;  // event thread

    mutable std::mutex mutex_;  // guards the members below (written on the event thread)
    std::vector<std::unique_ptr<Handle>> handles_;
    std::uint64_t nextId_ = 1;
    std::uint64_t activations_ = 0;
};

}  // namespace parlovo
