#pragma once
// One connection to the Wayland compositor, shared by the Wayland back-ends, with its own
// event thread. The constructor connects, reads the globals (the probe: what the compositor
// offers) and binds the first seat, the compositor and shared memory; then the thread
// reads and dispatches events for as long as the connection lives.
//
// Threads: every Wayland object of the back-ends is created, used and destroyed on the
// event thread, so listeners never race with requests. Other threads hand work over with
// run(), which blocks until the event thread has done it. globals(), capabilities() and
// isConnected() may be called from any thread. The back-ends using a connection must be
// destroyed before it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_compositor;
struct wl_shm;
struct wl_interface;

namespace parlovo {

// What a wlroots-style compositor offers Parlovo.
struct WaylandCapabilities {
    bool virtualKeyboard = false;  // zwp_virtual_keyboard_manager_v1: typing
    bool dataControl = false;      // zwlr_data_control_manager_v1: clipboard
    bool foreignToplevel = false;  // zwlr_foreign_toplevel_manager_v1: frontmost window
    bool layerShell = false;       // zwlr_layer_shell_v1: overlay
    bool seat = false;             // wl_seat: needed by typing, clipboard and activation
    // KDE Plasma's KWin (it offers org_kde_plasma_* globals to every client), and the two of its
    // protocols it grants only to a program whose desktop entry lists them.
    bool kwin = false;
    bool fakeInput = false;      // org_kde_kwin_fake_input: typing and chords
    bool plasmaWindows = false;  // org_kde_plasma_window_management: frontmost window

    // One line naming what is there and what is missing, for the launch log.
    std::string describe() const;
};

class WaylandConnection {
public:
    struct Global {
        std::string interface;
        std::uint32_t name = 0;
        std::uint32_t version = 0;
    };

    // Connects to `displayName` (null: $WAYLAND_DISPLAY). Blocks for one round trip.
    explicit WaylandConnection(const char* displayName = nullptr);
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // False when the connection could not be made or the compositor closed it (a protocol
    // error ends the whole connection).
    bool isConnected() const;
    // Why isConnected() is false (empty while connected).
    std::string unavailableReason() const;

    std::vector<Global> globals() const;
    std::optional<std::uint32_t> globalVersion(std::string_view interface) const;
    WaylandCapabilities capabilities() const;

    // Runs fn on the event thread and waits until it returned; runs it directly when called
    // on the event thread. False (fn not run) when the event thread is not running.
    bool run(const std::function<void()>& fn);
    bool isEventThread() const;

    // --- event thread only ---
    wl_display* display() const { return display_; }
    wl_seat* seat() const { return seat_; }
    wl_compositor* compositor() const { return compositor_; }
    wl_shm* shm() const { return shm_; }
    // Binds the global implementing `iface` at the highest version both sides know, at most
    // maxVersion; null when the compositor does not offer it.
    void* bind(const wl_interface* iface, std::uint32_t maxVersion);
    // The scale factor of an output (a wl_output of this connection); 1 when unknown.
    int outputScale(const void* output) const;
    // Sends everything queued and waits until the compositor has handled it; events that
    // arrive meanwhile are dispatched. False when the connection is broken.
    bool roundtrip();
    // Waits until fd is readable or hung up, dispatching Wayland events meanwhile. False on
    // timeout or a broken connection.
    bool waitReadable(int fd, std::chrono::milliseconds timeout);

private:
    struct Task {
        std::function<void()> fn;
        bool done = false;
        bool ran = false;
    };

    void loop();
    bool runPendingTasks();  // false once asked to stop
    void markBroken(const char* where);
    bool dispatchOnce(int extraFd, int timeoutMs, bool& extraReady);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    // Every output, bound so that surfaces hear which output they are on, with its scale.
    struct Output {
        std::uint32_t name = 0;  // the global's
        void* proxy = nullptr;   // wl_output
        int scale = 1;
    };
    std::vector<std::unique_ptr<Output>> outputs_;
    int wakeFd_ = -1;

    mutable std::mutex mutex_;  // guards the members below
    std::condition_variable taskDone_;
    std::deque<std::shared_ptr<Task>> tasks_;
    std::vector<Global> globals_;
    std::string unavailableReason_;
    bool connected_ = false;
    bool stopping_ = false;
    bool threadRunning_ = false;

    std::thread thread_;
    std::thread::id threadId_;

    friend struct RegistryEvents;
    friend struct OutputEvents;
};

}  // namespace parlovo
