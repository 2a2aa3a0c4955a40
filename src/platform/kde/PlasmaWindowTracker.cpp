/*
 * Mirrors KWin's window list and uses it to name the active window and to bring an application's
 * window to the front. KWin's events come in through the callbacks in Listeners, which update
 * handles_ under mutex_; the query methods copy data out under the same lock. Requests are made on
 * the connection's event thread, either from a callback or through connection_.run(). The
 * constructor waits for the windows that already exist, so the list is filled when it returns
 * successfully.
 */
#include "platform/kde/PlasmaWindowTracker.h"

#include <wayland-client.h>

#include <algorithm>

#include "plasma-window-management-client-protocol.h"
#include "platform/wayland/WaylandConnection.h"

namespace parlovo {

// The C callbacks libwayland calls, with the tracker as `data`. Events of no interest still get an
// empty function, since libwayland aborts the program when an event arrives for a null entry.
struct PlasmaWindowTracker::Listeners {
    static PlasmaWindowTracker* self(void* data) { return static_cast<PlasmaWindowTracker*>(data); }

    // The manager.
    static void showDesktopChanged(void*, org_kde_plasma_window_management*, std::uint32_t) {}
    static void window(void* data, org_kde_plasma_window_management*, std::uint32_t id) {
        self(data)->onWindow(id, nullptr);
    }
    static void stackingOrderChanged(void*, org_kde_plasma_window_management*, wl_array*) {}
    static void stackingOrderUuidChanged(void*, org_kde_plasma_window_management*, const char*) {}
    static void windowWithUuid(void* data, org_kde_plasma_window_management*, std::uint32_t id, const char* uuid) {
        self(data)->onWindow(id, uuid);
    }

    // One window.
    static void title(void* data, org_kde_plasma_window* w, const char* title) {
        std::scoped_lock lock(self(data)->mutex_);
        // The window may no longer be in the list, hence the test; a null string is turned into an
        // empty one because std::string cannot be assigned from null.
        if (auto* h = self(data)->find(w)) h->window.title = title ? title : "";
    }
    static void appId(void* data, org_kde_plasma_window* w, const char* appId) {
        std::scoped_lock lock(self(data)->mutex_);
        if (auto* h = self(data)->find(w)) h->window.appId = appId ? appId : "";
    }
    static void state(void* data, org_kde_plasma_window* w, std::uint32_t flags) { self(data)->onState(w, flags); }
    static void virtualDesktopChanged(void*, org_kde_plasma_window*, std::int32_t) {}
    static void themedIconName(void*, org_kde_plasma_window*, const char*) {}
    static void unmapped(void* data, org_kde_plasma_window* w) { self(data)->onUnmapped(w); }
    static void initialState(void*, org_kde_plasma_window*) {}
    static void parentWindow(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
    static void geometry(void*, org_kde_plasma_window*, std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) {}
    static void iconChanged(void*, org_kde_plasma_window*) {}
    static void pid(void* data, org_kde_plasma_window* w, std::uint32_t pid) {
        std::scoped_lock lock(self(data)->mutex_);
        if (auto* h = self(data)->find(w)) h->window.pid = pid;
    }
    static void desktopEntered(void*, org_kde_plasma_window*, const char*) {}
    static void desktopLeft(void*, org_kde_plasma_window*, const char*) {}
    static void applicationMenu(void*, org_kde_plasma_window*, const char*, const char*) {}
    static void activityEntered(void*, org_kde_plasma_window*, const char*) {}
    static void activityLeft(void*, org_kde_plasma_window*, const char*) {}
    static void resourceName(void*, org_kde_plasma_window*, const char*) {}

    // Both tables are filled by position, so their order must be that of the events in the
    // protocol header. Functions of the same signature could be swapped without an error from the
    // compiler.
    static constexpr org_kde_plasma_window_management_listener kManager{
        showDesktopChanged, window, stackingOrderChanged, stackingOrderUuidChanged, windowWithUuid};
    static constexpr org_kde_plasma_window_listener kWindow{title,
                                                            appId,
                                                            state,
                                                            virtualDesktopChanged,
                                                            themedIconName,
                                                            unmapped,
                                                            initialState,
                                                            parentWindow,
                                                            geometry,
                                                            iconChanged,
                                                            pid,
                                                            desktopEntered,
                                                            desktopLeft,
                                                            applicationMenu,
                                                            activityEntered,
                                                            activityLeft,
                                                            resourceName};
};

PlasmaWindowTracker::PlasmaWindowTracker(WaylandConnection& connection) : connection_(connection) {
    if (!connection_.isConnected()) {
        unavailableReason_ = connection_.unavailableReason();
        return;
    }
    bool ran = connection_.run([&] {
        manager_ = static_cast<org_kde_plasma_window_management*>(
            connection_.bind(&org_kde_plasma_window_management_interface, 16));
        if (!manager_) {
            unavailableReason_ =
                "KWin offers its window list only to a program whose desktop entry lists "
                "org_kde_plasma_window_management in X-KDE-Wayland-Interfaces";
            return;
        }
        // Must be attached before the round trips, or the announcements would be lost. onWindow()
        // sends its requests while the first round trip is being dispatched, so the answers to
        // them need the second.
        org_kde_plasma_window_management_add_listener(manager_, &Listeners::kManager, this);
        // The windows arrive in the first round trip, their state in the second.
        if (!connection_.roundtrip() || !connection_.roundtrip()) unavailableReason_ = connection_.unavailableReason();
    });
    if (!ran) unavailableReason_ = "the Wayland event thread is not running";
}

// Runs on the event thread, where the listeners run too, so none of them can be in the middle of
// using a proxy that is destroyed here.
PlasmaWindowTracker::~PlasmaWindowTracker() {
    connection_.run([&] {
        std::scoped_lock lock(mutex_);
        for (auto& h : handles_) org_kde_plasma_window_destroy(h->proxy);
        handles_.clear();
        // The manager has no destructor request: dropping our proxy is all a client can do.
        if (manager_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager_));
        manager_ = nullptr;
        // The lock is still held during this round trip, so the proxies have to be gone first: a
        // listener of this tracker called from it would try to lock mutex_ again.
        connection_.roundtrip();
    });
}

// unavailableReason_ keeps the result of the setup, while the connection can be lost at a later
// time, so both are asked.
bool PlasmaWindowTracker::isAvailable() const { return unavailableReason_.empty() && connection_.isConnected(); }

std::string PlasmaWindowTracker::unavailableReason() const {
    if (unavailableReason_.empty() && !connection_.isConnected()) return connection_.unavailableReason();
    return unavailableReason_;
}

// The caller must hold mutex_ and may use the result only while holding it, because onUnmapped()
// erases handles. Returns null for a window that is not in the list.
PlasmaWindowTracker::Handle* PlasmaWindowTracker::find(org_kde_plasma_window* proxy) {
    for (auto& h : handles_)
        if (h->proxy == proxy) return h.get();
    return nullptr;
}

// A second announcement with the same kwinId is dropped before a proxy is made for it. The lock is
// not held while the request is sent.
void PlasmaWindowTracker::onWindow(std::uint32_t kwinId, const char* uuid) {
    {
        std::scoped_lock lock(mutex_);
        // A compositor may announce a window both by number and by uuid.
        for (const auto& h : handles_)
            if (h->kwinId == kwinId) return;
    }
    org_kde_plasma_window* proxy = uuid ? org_kde_plasma_window_management_get_window_by_uuid(manager_, uuid)
                                        : org_kde_plasma_window_management_get_window(manager_, kwinId);
    auto handle = std::make_unique<Handle>();
    handle->proxy = proxy;
    handle->kwinId = kwinId;
    {
        std::scoped_lock lock(mutex_);
        // The public id is the tracker's own counter and not KWin's number, so the id of a closed
        // window does not pass to the next one opened.
        handle->window.id = nextId_++;
        handles_.push_back(std::move(handle));
    }
    // Attached after the handle is in the list, so that find() succeeds from the window's first
    // event on.
    org_kde_plasma_window_add_listener(proxy, &Listeners::kWindow, this);
}

// The order number changes only when a window goes from inactive to active. If activations_ is 4,
// the window that becomes active gets 5, and a further state event with the active bit still set
// leaves it at 5.
void PlasmaWindowTracker::onState(org_kde_plasma_window* proxy, std::uint32_t flags) {
    std::scoped_lock lock(mutex_);
    Handle* h = find(proxy);
    if (!h) return;
    const bool active = (flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE) != 0;
    if (active && !h->window.active) h->window.activatedOrder = ++activations_;
    h->window.active = active;
}

// The handle leaves the list before its proxy is destroyed, so no lookup can return a dead proxy.
void PlasmaWindowTracker::onUnmapped(org_kde_plasma_window* proxy) {
    {
        std::scoped_lock lock(mutex_);
        std::erase_if(handles_, [&](const auto& h) { return h->proxy == proxy; });
    }
    org_kde_plasma_window_destroy(proxy);
}

// Returns copies, which stay valid after the lock is released and do not follow later events.
std::vector<PlasmaWindowTracker::Window> PlasmaWindowTracker::windows() const {
    std::scoped_lock lock(mutex_);
    std::vector<Window> out;
    for (const auto& h : handles_) out.push_back(h->window);
    return out;
}

// Gives nullopt while no window has the active flag, which can also happen briefly between one
// window losing it and another gaining it.
std::optional<PlasmaWindowTracker::Window> PlasmaWindowTracker::activeWindow() const {
    std::scoped_lock lock(mutex_);
    for (const auto& h : handles_)
        if (h->window.active) return h->window;
    return std::nullopt;
}

// Puts the app id into bundleId and the tracker's own id into windowId, the two fields activate()
// later searches by.
std::optional<AppIdentity> PlasmaWindowTracker::frontmost() const {
    auto w = activeWindow();
    if (!w) return std::nullopt;
    AppIdentity id;
    id.bundleId = w->appId;
    id.name = w->title;
    id.windowId = w->id;
    return id;
}

// True means that the request was sent and the round trip succeeded, not that KWin gave the window
// the focus. False also covers an application with no window in the list.
bool PlasmaWindowTracker::activate(const AppIdentity& app) {
    if (!isAvailable()) return false;
    bool sent = false;
    connection_.run([&] {
        org_kde_plasma_window* target = nullptr;
        {
            std::scoped_lock lock(mutex_);
            const Handle* best = nullptr;
            // The exact window wins at once if its app id matches too; otherwise the application's
            // most recently activated window is taken. If window 7 is closed and the same
            // application has windows 3 (order 2) and 9 (order 5), the choice is 9.
            for (const auto& h : handles_) {
                if (h->window.id == app.windowId && h->window.appId == app.bundleId) {
                    best = h.get();
                    break;
                }
                if (h->window.appId == app.bundleId &&
                    (!best || h->window.activatedOrder > best->window.activatedOrder))
                    best = h.get();
            }
            if (best) target = best->proxy;
        }
        // The lock is released by now, because the round trip below can run listeners that take
        // it. The target stays usable, since proxies are destroyed on this same thread.
        if (!target) return;
        // The first value is the mask of the flags to change and the second their new state, so
        // only the active flag is touched.
        org_kde_plasma_window_set_state(target, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
                                        ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
        sent = connection_.roundtrip();
    });
    return sent;
}

}  // namespace parlovo
