/*
 * Connects to the compositor, records the globals it offers, then leaves the socket to one event
 * thread that alternates between queued tasks and incoming events. The constructor makes its round
 * trips on the calling thread, before the event thread starts. After that, run() queues a task,
 * writes to the eventfd so that the poll() in dispatchOnce() returns, and sleeps until the task is
 * marked done. mutex_ covers the queue, the globals and the state flags; proxies and outputs_ go
 * without it because they belong to the event thread. The thread outlives a broken connection, so
 * callers of run() still get an answer.
 */
#include "platform/wayland/WaylandConnection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace parlovo {

// Sorts the entries into two comma-separated lists in table order; an empty list is replaced by a
// phrase. With only seat and layerShell set the line begins "Wayland offers: seat, layer shell
// (overlay); missing: virtual keyboard (typing)". The kwin flag is not listed.
std::string WaylandCapabilities::describe() const {
    struct Entry {
        bool present;
        const char* what;
    };
    const Entry entries[] = {
        {seat, "seat"},
        {virtualKeyboard, "virtual keyboard (typing)"},
        {dataControl, "data control (clipboard)"},
        {foreignToplevel, "foreign toplevel (frontmost window)"},
        {layerShell, "layer shell (overlay)"},
        {fakeInput, "KWin fake input (typing)"},
        {plasmaWindows, "plasma window management (frontmost window)"},
    };
    std::string have, missing;
    for (const auto& e : entries) {
        std::string& out = e.present ? have : missing;
        if (!out.empty()) out += ", ";
        out += e.what;
    }
    return "Wayland offers: " + (have.empty() ? std::string("nothing we use") : have) +
           "; missing: " + (missing.empty() ? std::string("nothing") : missing);
}

// Listener table for one output, whose user data is the Output record itself. Only the scale is
// kept; the other handlers are empty but must exist, because libwayland aborts when an event
// arrives whose table entry is null.
struct OutputEvents {
    static void geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                         int32_t) {}
    static void mode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
    static void done(void*, wl_output*) {}
    static void scale(void* data, wl_output*, int32_t factor) {
        // Never below 1, the value outputScale() also gives for an unknown output: a factor of 0
        // becomes 1, a factor of 2 stays 2.
        static_cast<WaylandConnection::Output*>(data)->scale = std::max(1, factor);
    }
    static void name(void*, wl_output*, const char*) {}  // version 4, which we do not bind
    static void description(void*, wl_output*, const char*) {}
    static constexpr wl_output_listener kListener{geometry, mode, done, scale, name, description};
};

// Keeps globals_ and outputs_ in step with the registry, whose events also arrive later, when a
// monitor is plugged in or removed.
struct RegistryEvents {
    static void global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
        auto* self = static_cast<WaylandConnection*>(data);
        {
            // Other threads copy globals_, so the change needs the lock. It is released before the
            // output is bound, since outputs_ is not shared.
            std::scoped_lock lock(self->mutex_);
            self->globals_.push_back({interface, name, version});
        }
        if (std::strcmp(interface, wl_output_interface.name) == 0) {
            // Allocated on its own because the listener keeps its address: outputs_ may move its
            // pointers as it grows, but the record stays put.
            auto output = std::make_unique<WaylandConnection::Output>();
            output->name = name;
            // Version 3 at most, so that name and description are not sent: an offer of 4 is bound
            // as 3, an offer of 2 as 2.
            output->proxy =
                wl_registry_bind(self->registry_, name, &wl_output_interface, std::min<std::uint32_t>(version, 3));
            wl_output_add_listener(static_cast<wl_output*>(output->proxy), &OutputEvents::kListener, output.get());
            self->outputs_.push_back(std::move(output));
        }
    }
    static void globalRemove(void* data, wl_registry*, uint32_t name) {
        auto* self = static_cast<WaylandConnection*>(data);
        {
            std::scoped_lock lock(self->mutex_);
            auto& g = self->globals_;
            g.erase(std::remove_if(g.begin(), g.end(), [name](const auto& x) { return x.name == name; }), g.end());
        }
        auto& o = self->outputs_;
        for (auto it = o.begin(); it != o.end(); ++it) {
            if ((*it)->name != name) continue;
            // The proxy goes before its record, so no scale event can reach freed memory.
            wl_output_destroy(static_cast<wl_output*>((*it)->proxy));
            o.erase(it);
            break;
        }
    }
    static constexpr wl_registry_listener kListener{global, globalRemove};
};

// Each failure sets a reason and returns with connected_ false and no thread started; the
// destructor copes with whatever was created up to there. The round trips call libwayland directly
// because roundtrip() refuses to work until connected_ is set.
WaylandConnection::WaylandConnection(const char* displayName) {
    display_ = wl_display_connect(displayName);
    if (!display_) {
        unavailableReason_ = std::string("cannot connect to the Wayland display (") +
                             (displayName ? displayName : "$WAYLAND_DISPLAY") + ")";
        return;
    }
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &RegistryEvents::kListener, this);
    // The registry announces its globals during this round trip, which fills globals_ for the
    // bind() calls below.
    if (wl_display_roundtrip(display_) < 0) {
        unavailableReason_ = "the Wayland compositor did not answer";
        return;
    }
    // Until the thread starts this thread is the event thread.
    threadId_ = std::this_thread::get_id();
    seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    // Sends the bind requests and collects the first events of the new objects, among them the
    // scale of the outputs bound during the first round trip.
    if (wl_display_roundtrip(display_) < 0) {
        unavailableReason_ = "the Wayland compositor closed the connection";
        return;
    }
    // Non-blocking, so reading the counter when it is already zero returns at once and cannot
    // stall the event thread.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        unavailableReason_ = std::string("eventfd: ") + std::strerror(errno);
        return;
    }
    connected_ = true;
    threadRunning_ = true;
    thread_ = std::thread([this] { loop(); });
    threadId_ = thread_.get_id();
}

// Stops the thread first, so that nothing dispatches while the proxies are destroyed. The proxies
// in turn go before the display they belong to.
WaylandConnection::~WaylandConnection() {
    if (thread_.joinable()) {
        {
            std::scoped_lock lock(mutex_);
            stopping_ = true;
        }
        std::uint64_t one = 1;
        // Ends a poll() that has no time limit; without it the thread would not notice stopping_
        // and join() would hang.
        [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    for (auto& output : outputs_) wl_output_destroy(static_cast<wl_output*>(output->proxy));
    if (shm_) wl_shm_destroy(shm_);
    if (compositor_) wl_compositor_destroy(compositor_);
    if (seat_) wl_seat_destroy(seat_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) wl_display_disconnect(display_);
    if (wakeFd_ >= 0) close(wakeFd_);
}

bool WaylandConnection::isConnected() const {
    std::scoped_lock lock(mutex_);
    return connected_;
}

std::string WaylandConnection::unavailableReason() const {
    std::scoped_lock lock(mutex_);
    return unavailableReason_;
}

std::vector<WaylandConnection::Global> WaylandConnection::globals() const {
    std::scoped_lock lock(mutex_);
    return globals_;
}

std::optional<std::uint32_t> WaylandConnection::globalVersion(std::string_view interface) const {
    std::scoped_lock lock(mutex_);
    for (const auto& g : globals_)
        if (g.interface == interface) return g.version;
    return std::nullopt;
}

// Each lookup takes mutex_ for itself, and the mutex is not recursive, so this method must not
// hold it. Without a connection every flag stays false, even if globals were recorded earlier.
WaylandCapabilities WaylandConnection::capabilities() const {
    WaylandCapabilities c;
    if (!isConnected()) return c;
    c.seat = globalVersion("wl_seat").has_value();
    c.virtualKeyboard = globalVersion("zwp_virtual_keyboard_manager_v1").has_value();
    c.dataControl = globalVersion("zwlr_data_control_manager_v1").has_value();
    c.foreignToplevel = globalVersion("zwlr_foreign_toplevel_manager_v1").has_value();
    c.layerShell = globalVersion("zwlr_layer_shell_v1").has_value();
    c.fakeInput = globalVersion("org_kde_kwin_fake_input").has_value();
    c.plasmaWindows = globalVersion("org_kde_plasma_window_management").has_value();
    // Globals only KWin offers every client (sway offers org_kde_kwin_server_decoration_manager
    // too, so a KDE prefix alone does not tell).
    c.kwin = globalVersion("org_kde_plasma_shell").has_value() ||
             globalVersion("org_kde_plasma_virtual_desktop_management").has_value() || c.fakeInput || c.plasmaWindows;
    return c;
}

bool WaylandConnection::isEventThread() const { return std::this_thread::get_id() == threadId_; }

bool WaylandConnection::run(const std::function<void()>& fn) {
    // Running directly is what lets a task call run() again: queued, it would wait for the very
    // thread it is blocking.
    if (isEventThread()) {
        fn();
        return true;
    }
    auto task = std::make_shared<Task>();
    task->fn = fn;
    // Held from the check to the wait, so the loop cannot finish between accepting the task and
    // sleeping on it. wait() releases it, which lets the event thread take the task.
    std::unique_lock lock(mutex_);
    if (!threadRunning_ || stopping_) return false;
    tasks_.push_back(task);
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    taskDone_.wait(lock, [&] { return task->done; });
    // done only ends the wait; ran tells whether fn was called. A task discarded when the loop
    // ends has done set but not ran, and the caller gets false.
    return task->ran;
}

// Takes the first matching global, so with two seats the one announced first is used. The entry is
// copied so that the lock is not held during the request.
void* WaylandConnection::bind(const wl_interface* iface, std::uint32_t maxVersion) {
    std::optional<Global> found;
    {
        std::scoped_lock lock(mutex_);
        for (const auto& g : globals_)
            if (g.interface == iface->name) {
                found = g;
                break;
            }
    }
    if (!found) return nullptr;
    // Asking for more than either side supports is a protocol error, which ends the connection.
    // With maxVersion 5, a compositor offering 3 gives 3 and one offering 9 gives at most 5.
    const std::uint32_t version = std::min({found->version, maxVersion, static_cast<std::uint32_t>(iface->version)});
    return wl_registry_bind(registry_, found->name, iface, version);
}

// Only the first failure is recorded; later calls find connected_ already false and leave the
// reason alone. Nothing sets connected_ again, so a break is final.
void WaylandConnection::markBroken(const char* where) {
    int err = wl_display_get_error(display_);
    std::scoped_lock lock(mutex_);
    if (!connected_) return;
    connected_ = false;
    unavailableReason_ =
        std::string("the Wayland connection broke (") + where + ": " + std::strerror(err ? err : EPIPE) + ")";
}

int WaylandConnection::outputScale(const void* output) const {
    for (const auto& o : outputs_)
        if (o->proxy == output) return o->scale;
    return 1;
}

bool WaylandConnection::roundtrip() {
    if (!isConnected()) return false;
    if (wl_display_roundtrip(display_) < 0) {
        markBroken("roundtrip");
        return false;
    }
    return true;
}

// Reads and dispatches what the compositor sent, waiting at most timeoutMs (-1: no limit)
// for it, for extraFd or for the wake-up descriptor. Sets extraReady when extraFd is
// readable or hung up. False when the connection is broken.
bool WaylandConnection::dispatchOnce(int extraFd, int timeoutMs, bool& extraReady) {
    extraReady = false;
    if (!isConnected()) return false;
    // Events already queued must be dispatched before the socket may be read, so this repeats
    // until the queue is empty. Once it succeeds, a read is announced that must end in either
    // wl_display_read_events() or wl_display_cancel_read() on every path.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) {
            markBroken("dispatch");
            return false;
        }
    }
    bool wantWrite = false;
    if (wl_display_flush(display_) < 0) {
        if (errno == EAGAIN) {
            // The socket's send buffer is full. Polling for POLLOUT as well makes poll() return
            // once there is room, and the next call flushes the rest.
            wantWrite = true;
        } else {
            wl_display_cancel_read(display_);
            markBroken("flush");
            return false;
        }
    }
    // extraFd takes the place of the wake-up descriptor, so a task queued during waitReadable()
    // does not interrupt it. The eventfd counter keeps its value, and the loop's next poll()
    // returns at once.
    pollfd fds[2] = {
        {wl_display_get_fd(display_), static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
        {extraFd >= 0 ? extraFd : wakeFd_, POLLIN, 0},
    };
    int ready = poll(fds, 2, timeoutMs);
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
        if (wl_display_read_events(display_) < 0) {
            markBroken("read");
            return false;
        }
    } else {
        // Reached on a timeout, an interrupted poll(), or when only the other descriptor or
        // POLLOUT was ready.
        wl_display_cancel_read(display_);
    }
    if (wl_display_dispatch_pending(display_) < 0) {
        markBroken("dispatch");
        return false;
    }
    if (ready > 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP))) {
        if (extraFd >= 0) {
            extraReady = true;
        } else {
            std::uint64_t count = 0;
            // Resets the counter, however many tasks were announced; left as it is, it would make
            // every later poll() return immediately.
            [[maybe_unused]] auto n = read(wakeFd_, &count, sizeof count);
        }
    }
    return true;
}

bool WaylandConnection::waitReadable(int fd, std::chrono::milliseconds timeout) {
    // A fixed deadline, so Wayland traffic cannot extend the wait: with a timeout of 2000 ms and
    // an event after 1500 ms, the next pass waits 500 ms at most.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        bool ready = false;
        if (!dispatchOnce(fd, static_cast<int>(left.count()), ready)) {
            // Without a connection the descriptor can still be waited for on its own.
            pollfd p{fd, POLLIN, 0};
            return poll(&p, 1, static_cast<int>(left.count())) > 0;
        }
        if (ready) return true;
    }
}

bool WaylandConnection::runPendingTasks() {
    for (;;) {
        std::shared_ptr<Task> task;
        {
            std::scoped_lock lock(mutex_);
            // stopping_ counts only once the queue is empty, so tasks accepted before the stop are
            // still run.
            if (tasks_.empty()) return !stopping_;
            task = tasks_.front();
            tasks_.pop_front();
        }
        // Called without the lock, because tasks use isConnected(), bind() and other methods that
        // take it.
        task->fn();
        std::scoped_lock lock(mutex_);
        task->ran = true;
        task->done = true;
        taskDone_.notify_all();
    }
}

void WaylandConnection::loop() {
    while (runPendingTasks()) {
        bool unused = false;
        if (!dispatchOnce(-1, -1, unused)) {
            // Broken: keep running tasks (their requests go nowhere) until asked to stop.
            pollfd p{wakeFd_, POLLIN, 0};
            poll(&p, 1, -1);
            // Clears the counter, or the poll() above would return at once on each pass and the
            // loop would spin.
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = read(wakeFd_, &count, sizeof count);
        }
    }
    // From here run() refuses new tasks. Any left in the queue are marked done but not ran, which
    // releases their callers with false.
    std::scoped_lock lock(mutex_);
    threadRunning_ = false;
    for (auto& t : tasks_) t->done = true;
    tasks_.clear();
    taskDone_.notify_all();
}

}  // namespace parlovo
