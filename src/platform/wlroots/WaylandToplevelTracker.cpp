/*
 * Keeps the compositor's window list current from protocol events and answers queries from it.
 * Listeners write each property into a handle's pending copy, and the done event copies pending
 * over shown in one step, so readers never see half an update. The list changes on the event
 * thread under mutex_, which lets frontmost() and windows() read it from other threads. Proxies
 * are used and destroyed on the event thread, so the constructor, the destructor and activate() go
 * through connection_.run().
 */
#include "platform/wlroots/WaylandToplevelTracker.h"

#include <wayland-client.h>

#include <algorithm>

#include "platform/wayland/WaylandConnection.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace parlovo {

// Static callbacks for the C protocol library; `data` is the tracker given to add_listener, which
// self() casts back.
struct WaylandToplevelTracker::Listeners {
    static WaylandToplevelTracker* self(void* data) { return static_cast<WaylandToplevelTracker*>(data); }

    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* h) {
        self(data)->onToplevel(h);
    }
    static void finished(void*, zwlr_foreign_toplevel_manager_v1*) {}

    static void title(void* data, zwlr_foreign_toplevel_handle_v1* h, const char* title) {
        std::scoped_lock lock(self(data)->mutex_);
        if (auto* handle = self(data)->find(h)) handle->pending.title = title ? title : "";
    }
    static void appId(void* data, zwlr_foreign_toplevel_handle_v1* h, const char* appId) {
        std::scoped_lock lock(self(data)->mutex_);
        if (auto* handle = self(data)->find(h)) handle->pending.appId = appId ? appId : "";
    }
    static void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void state(void* data, zwlr_foreign_toplevel_handle_v1* h, wl_array* states) {
        // The array lists the states that hold now, so a missing activated value means the window
        // lost activation; hence the start from false.
        bool activated = false;
        const auto* values = static_cast<const std::uint32_t*>(states->data);
        // size counts bytes: an array of 8 bytes holds two states.
        for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i)
            if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) activated = true;
        std::scoped_lock lock(self(data)->mutex_);
        if (auto* handle = self(data)->find(h)) handle->pending.activated = activated;
    }
    static void done(void* data, zwlr_foreign_toplevel_handle_v1* h) { self(data)->onDone(h); }
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1* h) { self(data)->onClosed(h); }
    static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

    // Entries are matched by position, so their order must follow the event order in the protocol
    // header.
    static constexpr zwlr_foreign_toplevel_manager_v1_listener kManager{toplevel, finished};
    static constexpr zwlr_foreign_toplevel_handle_v1_listener kHandle{title, appId, outputEnter, outputLeave,
                                                                      state, done,  closed,      parent};
};

WaylandToplevelTracker::WaylandToplevelTracker(WaylandConnection& connection) : connection_(connection) {
    if (!connection_.isConnected()) {
        unavailableReason_ = connection_.unavailableReason();
        return;
    }
    bool ran = connection_.run([&] {
        manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            connection_.bind(&zwlr_foreign_toplevel_manager_v1_interface, 3));
        if (!manager_) {
            unavailableReason_ = "the Wayland compositor offers no foreign toplevel list";
            return;
        }
        // Attached before the round trips, as events dispatched to a proxy without a listener are
        // dropped.
        zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &Listeners::kManager, this);
        // Every existing window and its state arrive before the round trip ends.
        if (!connection_.roundtrip() || !connection_.roundtrip()) unavailableReason_ = connection_.unavailableReason();
    });
    if (!ran) unavailableReason_ = "the Wayland event thread is not running";
}

WaylandToplevelTracker::~WaylandToplevelTracker() {
    connection_.run([&] {
        std::scoped_lock lock(mutex_);
        for (auto& h : handles_) zwlr_foreign_toplevel_handle_v1_destroy(h->proxy);
        handles_.clear();
        // The manager has no destructor request in the version we speak; dropping our
        // proxy is all a client can do.
        if (manager_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager_));
        manager_ = nullptr;
    });
}

// The stored reason covers only construction; the connection is asked again because it can end
// later.
bool WaylandToplevelTracker::isAvailable() const { return unavailableReason_.empty() && connection_.isConnected(); }

std::string WaylandToplevelTracker::unavailableReason() const {
    if (unavailableReason_.empty() && !connection_.isConnected()) return connection_.unavailableReason();
    return unavailableReason_;
}

// The caller holds mutex_, and the result is valid only while it does. Null for a proxy not in the
// list.
WaylandToplevelTracker::Handle* WaylandToplevelTracker::find(zwlr_foreign_toplevel_handle_v1* proxy) {
    for (auto& h : handles_)
        if (h->proxy == proxy) return h.get();
    return nullptr;
}

void WaylandToplevelTracker::onToplevel(zwlr_foreign_toplevel_handle_v1* proxy) {
    auto handle = std::make_unique<Handle>();
    handle->proxy = proxy;
    {
        std::scoped_lock lock(mutex_);
        // Both copies need the id: onDone() overwrites shown with pending, which would otherwise
        // reset it to 0.
        handle->pending.id = handle->shown.id = nextId_++;
        handles_.push_back(std::move(handle));
    }
    // Comes after the handle is in the list, so that its first property events find it.
    zwlr_foreign_toplevel_handle_v1_add_listener(proxy, &Listeners::kHandle, this);
}

void WaylandToplevelTracker::onDone(zwlr_foreign_toplevel_handle_v1* proxy) {
    std::scoped_lock lock(mutex_);
    Handle* h = find(proxy);
    if (!h) return;
    // Counts only the change from inactive to active: windows A, B, A activated in turn get 1, 2,
    // then 3 for A, and a later title change of A leaves the 3. Written to pending so that later
    // copies keep it.
    if (h->pending.activated && !h->shown.activated) h->pending.activatedOrder = ++activations_;
    h->shown = h->pending;
}

void WaylandToplevelTracker::onClosed(zwlr_foreign_toplevel_handle_v1* proxy) {
    {
        std::scoped_lock lock(mutex_);
        handles_.erase(
            std::remove_if(handles_.begin(), handles_.end(), [&](const auto& h) { return h->proxy == proxy; }),
            handles_.end());
    }
    zwlr_foreign_toplevel_handle_v1_destroy(proxy);
}

std::vector<WaylandToplevelTracker::Window> WaylandToplevelTracker::windows() const {
    std::scoped_lock lock(mutex_);
    std::vector<Window> out;
    for (const auto& h : handles_) out.push_back(h->shown);
    return out;
}

std::optional<AppIdentity> WaylandToplevelTracker::frontmost() const {
    std::scoped_lock lock(mutex_);
    for (const auto& h : handles_) {
        if (!h->shown.activated) continue;
        AppIdentity id;
        id.bundleId = h->shown.appId;
        id.name = h->shown.title;
        id.windowId = h->shown.id;
        return id;
    }
    return std::nullopt;
}

bool WaylandToplevelTracker::activate(const AppIdentity& app) {
    if (!isAvailable()) return false;
    bool sent = false;
    connection_.run([&] {
        if (!connection_.seat()) return;
        zwlr_foreign_toplevel_handle_v1* target = nullptr;
        {
            std::scoped_lock lock(mutex_);
            const Handle* best = nullptr;
            for (const auto& h : handles_) {
                if (h->shown.id == app.windowId && h->shown.appId == app.bundleId) {
                    best = h.get();
                    break;
                }
                // With orders 0, 4 and 1 the window with 4 wins; on a tie, as among windows never
                // seen active (0), the earlier one in the list stays.
                if (h->shown.appId == app.bundleId && (!best || h->shown.activatedOrder > best->shown.activatedOrder))
                    best = h.get();
            }
            if (best) target = best->proxy;
        }
        if (!target) return;
        // The lock is released, yet target stays valid: onClosed(), which destroys proxies, runs
        // on this same thread.
        zwlr_foreign_toplevel_handle_v1_activate(target, connection_.seat());
        // True means the compositor has handled the request, not that the window took the focus.
        sent = connection_.roundtrip();
    });
    return sent;
}

}  // namespace parlovo
