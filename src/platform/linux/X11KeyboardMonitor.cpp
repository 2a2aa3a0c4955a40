/*
 * Runs a thread with its own X connection that watches the keyboard and passes key events to a
 * delegate on the main thread. start() waits until that thread has opened the display or failed,
 * and stop() wakes and joins it. The threads meet in Shared: the main thread changes it under the
 * mutex, then writes an eventfd that wakes the X thread's poll. Ordinary keys come as XInput2 raw
 * events and are only reported. Withheld keys are grabbed, so a press freezes the keyboard until
 * the delegate, asked through the main queue, has it kept or replayed.
 */
#include "platform/linux/X11KeyboardMonitor.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "hotkeys/MacKeyCodes.h"

namespace parlovo {

// Main-thread fields are touched only by the main thread (start/stop and queued events);
// the rest under `mutex`.
struct X11KeyboardMonitor::Shared {
    // Main thread only.
    KeyboardMonitorDelegate* delegate = nullptr;

    std::mutex mutex;
    // Signalled by an answer from the delegate and also by stop(), so that a waiting X thread need
    // not sit out the time-out.
    std::condition_variable answered;
    bool stopping = false;
    // Separate from the list because an empty list is a request too: it releases the grabs held so
    // far.
    bool withheldChanged = false;
    std::vector<std::uint16_t> withheld;
    std::vector<std::function<void()>> settled;

    int wakeFd = -1;  // eventfd: wakes the X thread's poll
    ~Shared() {
        if (wakeFd >= 0) ::close(wakeFd);
    }
    // Wakes add up in the eventfd's counter and one read clears them all, so the counter says only
    // that Shared is worth another look. Change the state before calling this, or the X thread may
    // look too early and sleep again.
    void wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    }
};

namespace {

using Shared = X11KeyboardMonitor::Shared;

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Xlib's error handler is process-wide and its default ends the process. A grab that
// another client already holds fails with BadAccess, so grabs run under this trap, which
// records the errors of our connection and hands every other connection's errors to the
// handler that was installed before.
std::mutex trapMutex;
// Xlib passes its handler no user pointer, so the trap's state has to be global; trapMutex lets
// one trap exist at a time.
Display* trapDisplay = nullptr;
int trapError = 0;
XErrorHandler previousHandler = nullptr;

int trapHandler(Display* display, XErrorEvent* error) {
    if (display == trapDisplay) {
        trapError = error->error_code;
        return 0;
    }
    return previousHandler ? previousHandler(display, error) : 0;
}

class XErrorTrap {
public:
    explicit XErrorTrap(Display* display) : lock_(trapMutex), display_(display) {
        // Errors of earlier requests are delivered to the old handler first, so they are not taken
        // for errors of the trapped ones.
        XSync(display_, False);
        trapDisplay = display_;
        trapError = 0;
        previousHandler = XSetErrorHandler(trapHandler);
    }
    ~XErrorTrap() {
        // Late errors of the trapped requests must arrive while our handler is still installed;
        // the default one would end the process.
        XSync(display_, False);
        XSetErrorHandler(previousHandler);
        trapDisplay = nullptr;
    }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;
    // The error of the requests since the last call (0: none), after a round trip.
    int take() {
        XSync(display_, False);
        // Resets the error, so each grab is judged alone: after a BadAccess for one key, the next
        // successful grab yields 0.
        return std::exchange(trapError, 0);
    }

private:
    std::scoped_lock<std::mutex> lock_;
    Display* display_;
};

// The left and right key of a modifier share one flag. nullopt marks an ordinary key, which
// translate() reports as KeyDown and KeyUp instead of FlagsChanged.
std::optional<std::uint64_t> modifierFlag(std::uint16_t macKeyCode) {
    switch (macKeyCode) {
        case 59:
        case 62:
            return ModifierFlag::Control;
        case 58:
        case 61:
            return ModifierFlag::Option;
        case 55:
        case 54:
            return ModifierFlag::Command;
        case 56:
        case 60:
            return ModifierFlag::Shift;
        default:
            return std::nullopt;
    }
}

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Everything the X thread owns. Runs until Shared::stopping.
class XThread {
public:
    XThread(MainQueue& main, SyntheticKeyLedger& ledger, std::shared_ptr<Shared> shared)
        : main_(main), ledger_(ledger), shared_(std::move(shared)) {}

    // Opens the connection; the reason it cannot, or empty.
    std::string open() {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) {
            const char* wayland = std::getenv("WAYLAND_DISPLAY");
            if (wayland && *wayland)
                return "Cannot watch the keyboard: this is a Wayland session without X11 access — global hotkeys "
                       "need an X11 session.";
            return "Cannot watch the keyboard: there is no X display (DISPLAY is not set).";
        }
        display_.reset(XOpenDisplay(nullptr));
        if (!display_) return std::string("Cannot watch the keyboard: cannot open the X display ") + name + ".";
        int event = 0, error = 0;
        int major = 2, minor = 2;
        // The call takes the version we speak (2.2) and overwrites it with the one the server
        // offers, hence the check of major afterwards. xiOpcode_, filled here, is how handle()
        // recognises XInput2 events.
        if (!XQueryExtension(display_.get(), "XInputExtension", &xiOpcode_, &event, &error) ||
            XIQueryVersion(display_.get(), &major, &minor) != Success || major < 2)
            return std::string("Cannot watch the keyboard: the X display ") + name + " has no XInput2 extension.";
        root_ = DefaultRootWindow(display_.get());

        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(display_.get(), root_, &mask, 1);
        // Grabbed keys come as core events: report a held key as presses only, no releases.
        Bool supported = False;
        // Without this, each repeat of a kept key would bring a release, and handle() would take
        // that for the end of the grab.
        XkbSetDetectableAutoRepeat(display_.get(), True, &supported);
        XSync(display_.get(), False);
        return {};
    }

    void run() {
        const int xfd = ConnectionNumber(display_.get());
        while (true) {
            std::optional<std::vector<std::uint16_t>> withheld;
            std::vector<std::function<void()>> settled;
            {
                std::scoped_lock lock(shared_->mutex);
                if (shared_->stopping) break;
                // An unset optional means no change, while a set but empty list means dropping
                // every grab.
                if (shared_->withheldChanged) withheld = shared_->withheld;
                shared_->withheldChanged = false;
                settled.swap(shared_->settled);
            }
            if (withheld) applyGrabs(*withheld);
            // Posted after applyGrabs(), which has synced with the server, so the grabs are in
            // force when these callbacks run.
            for (auto& fn : settled) main_.post(std::move(fn));

            // Xlib may already have read events from the socket into its own queue, for instance
            // during a sync in applyGrabs(). They must be drained before poll, which would see a
            // quiet socket and sleep.
            while (XPending(display_.get()) > 0) {
                XEvent event;
                XNextEvent(display_.get(), &event);
                handle(event);
                if (stopping()) return;
            }
            pollfd fds[2] = {{xfd, POLLIN, 0}, {shared_->wakeFd, POLLIN, 0}};
            // A signal only leads to another pass; revents then still holds its initial 0, so the
            // read below is skipped.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[1].revents & POLLIN) {
                std::uint64_t count;
                // Clears the counter, otherwise poll would return at once forever. A wake that
                // came after the locked section above is not lost, because the loop reads Shared
                // again next.
                [[maybe_unused]] auto n = ::read(shared_->wakeFd, &count, sizeof count);
            }
        }
    }

private:
    bool stopping() {
        std::scoped_lock lock(shared_->mutex);
        return shared_->stopping;
    }

    // Replaces the whole set: releases the old grabs, then takes the new ones, skipping keys that
    // fail. activeGrab_ is left alone, so a key kept at this moment still ends its grab by its
    // release.
    void applyGrabs(const std::vector<std::uint16_t>& macKeyCodes) {
        Display* d = display_.get();
        XErrorTrap trap(d);
        for (auto keycode : grabbed_) XUngrabKey(d, static_cast<int>(keycode), AnyModifier, root_);
        grabbed_.clear();
        for (auto mac : macKeyCodes) {
            auto evdev = evdevForMacKeyCode(mac);
            if (!evdev) {
                std::cout << "Failed to grab key code " << mac << " for the two-key hotkey — no such key here"
                          << std::endl;
                continue;
            }
            // The pointer mode is asynchronous, the keyboard mode synchronous: a press freezes
            // only the keyboard, which gives the delegate time to decide.
            const auto keycode = *evdev + kEvdevToXKeycodeOffset;
            // AnyModifier covers every combination, the lock modifiers included.
            XGrabKey(d, static_cast<int>(keycode), AnyModifier, root_, False, GrabModeAsync, GrabModeSync);
            if (trap.take() != 0) {
                std::cout << "Failed to grab key code " << mac
                          << " for the two-key hotkey — another application holds it" << std::endl;
                continue;
            }
            grabbed_.insert(keycode);
        }
    }

    void handle(XEvent& event) {
        if (event.type == GenericEvent && event.xcookie.extension == xiOpcode_) {
            if (!XGetEventData(display_.get(), &event.xcookie)) return;
            const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
            // The fields are copied out first, because raw points into data that XFreeEventData
            // releases.
            const auto keycode = static_cast<std::uint32_t>(raw->detail);
            const bool press = raw->evtype == XI_RawKeyPress;
            const bool isKey = raw->evtype == XI_RawKeyPress || raw->evtype == XI_RawKeyRelease;
            XFreeEventData(display_.get(), &event.xcookie);
            // While our grab is active every key comes as a core event instead; a grabbed
            // key's press comes as a core event too (and freezes the keyboard).
            if (!isKey || activeGrab_ || (press && grabbed_.count(keycode))) return;
            // The release of a withheld key whose press was replayed arrives here too; translate()
            // noted that press in down_, so the release is reported.
            report(keycode, press);
            return;
        }
        if (event.type != KeyPress && event.type != KeyRelease) return;
        const auto keycode = static_cast<std::uint32_t>(event.xkey.keycode);
        const bool press = event.type == KeyPress;
        // Once a key is kept, the keyboard runs freely: its repeats and the presses of other keys,
        // withheld or not, are reported below without asking.
        if (press && !activeGrab_ && grabbed_.count(keycode)) {
            decideFrozenPress(keycode, event.xkey.time);
            return;
        }
        report(keycode, press);
        if (!press && activeGrab_ == keycode) activeGrab_.reset();  // that release ended our grab
    }

    // A press of a withheld key; the keyboard is frozen until XAllowEvents.
    void decideFrozenPress(std::uint32_t keycode, Time time) {
        // No event (a key of our own, an unknown key, a modifier repeat) leaves the answer at
        // PassThrough, so the delegate is not asked and the press is replayed.
        auto keyEvent = translate(keycode, true);
        KeyDisposition answer = KeyDisposition::PassThrough;
        if (keyEvent) answer = ask(*keyEvent);
        if (answer == KeyDisposition::Consume) {
            activeGrab_ = keycode;
            // Thaws the keyboard but keeps the grab until the key's release, so other applications
            // do not get the press.
            XAllowEvents(display_.get(), AsyncKeyboard, time);
        } else {
            // Ends the grab and has the server process the press again as if this grab had not
            // caught it, so it reaches the focused application.
            XAllowEvents(display_.get(), ReplayKeyboard, time);
        }
        XFlush(display_.get());
    }

    KeyDisposition ask(const KeyEvent& keyEvent) {
        struct Answer {
            std::optional<KeyDisposition> value;
        };
        // Shared with the posted closure, which may run after the time-out, when this call has
        // returned; a late answer is then written but ignored.
        auto answer = std::make_shared<Answer>();
        main_.post([shared = shared_, answer, keyEvent] {
            KeyDisposition value = KeyDisposition::PassThrough;
            if (shared->delegate) value = shared->delegate->keyboardMonitorDidReceive(keyEvent);
            {
                std::scoped_lock lock(shared->mutex);
                answer->value = value;
            }
            shared->answered.notify_all();
        });
        std::unique_lock lock(shared_->mutex);
        // The predicate also covers an answer given before the wait began. stop() blocks the main
        // thread in join(), so without the stopping test the wait would last the full time-out.
        shared_->answered.wait_for(lock, X11KeyboardMonitor::kDecisionTimeout,
                                   [&] { return answer->value.has_value() || shared_->stopping; });
        if (answer->value) return *answer->value;
        if (!shared_->stopping)
            std::cout << "X11KeyboardMonitor: no answer for a withheld key within "
                      << X11KeyboardMonitor::kDecisionTimeout.count() << " ms — letting it through" << std::endl;
        return KeyDisposition::PassThrough;
    }

    // Updates the key state and builds the event to report; nullopt for events that are
    // not reported (ours, unknown keys, releases of keys never seen down, modifier repeats).
    std::optional<KeyEvent> translate(std::uint32_t keycode, bool press) {
        // Comes first, so that our own synthetic keys never enter down_ or its flags.
        if (ledger_.consume(keycode, press)) return std::nullopt;
        if (keycode < kEvdevToXKeycodeOffset) return std::nullopt;
        auto mac = macKeyCodeForEvdev(keycode - kEvdevToXKeycodeOffset);
        if (!mac) return std::nullopt;
        bool repeat = false;
        if (press) {
            // Already in the set means the key is held: press, press, release gives KeyDown,
            // KeyDown with isAutoRepeat, KeyUp.
            repeat = !down_.insert(*mac).second;
        } else if (down_.erase(*mac) == 0) {
            return std::nullopt;
        }
        KeyEvent event;
        event.keyCode = *mac;
        event.isAutoRepeat = repeat;
        event.timestamp = monotonicSeconds();
        // Computed after down_ was updated, so a modifier's own press is included and its release
        // is not. With 56 and 60 both down, releasing 56 still leaves Shift set.
        for (auto key : down_)
            if (auto flag = modifierFlag(key)) event.flags |= *flag;
        if (modifierFlag(*mac)) {
            if (repeat) return std::nullopt;
            event.type = KeyEventType::FlagsChanged;
        } else {
            event.type = press ? KeyEventType::KeyDown : KeyEventType::KeyUp;
        }
        return event;
    }

    void report(std::uint32_t keycode, bool press) {
        auto keyEvent = translate(keycode, press);
        if (!keyEvent) return;
        // Does not wait, and the delegate's answer is dropped: only decideFrozenPress() can act on
        // one.
        main_.post([shared = shared_, keyEvent = *keyEvent] {
            if (shared->delegate) shared->delegate->keyboardMonitorDidReceive(keyEvent);
        });
    }

    MainQueue& main_;
    SyntheticKeyLedger& ledger_;
    // Posted closures hold copies, so Shared, with its eventfd, lives until the last of them is
    // gone, even after stop().
    std::shared_ptr<Shared> shared_;
    DisplayPtr display_;
    Window root_ = 0;
    int xiOpcode_ = 0;
    std::set<std::uint32_t> grabbed_;          // X keycodes we hold a passive grab on
    std::optional<std::uint32_t> activeGrab_;  // the kept key whose release ends our grab
    std::set<std::uint16_t> down_;             // macOS codes of the keys down
};

}  // namespace

X11KeyboardMonitor::X11KeyboardMonitor(MainQueue& main, SyntheticKeyLedger& ledger) : main_(main), ledger_(ledger) {}

X11KeyboardMonitor::~X11KeyboardMonitor() { stop(); }

bool X11KeyboardMonitor::start(KeyboardMonitorDelegate* delegate) {
    // While running, a second call changes nothing: the first delegate stays.
    if (shared_) return true;
    auto shared = std::make_shared<Shared>();
    shared->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (shared->wakeFd < 0) {
        reason_ = "Cannot watch the keyboard: no event descriptor available.";
        std::cout << reason_ << std::endl;
        return false;
    }
    shared->withheld = withheld_;
    // A new connection holds no grabs, so an empty list needs no pass.
    shared->withheldChanged = !withheld_.empty();

    std::promise<std::string> opened;
    auto openedResult = opened.get_future();
    // XThread lives on this thread's stack, so the display is opened, used and closed by the same
    // thread.
    thread_ = std::thread([this, shared, opened = std::move(opened)]() mutable {
        XThread x(main_, ledger_, shared);
        auto reason = x.open();
        const bool ok = reason.empty();
        opened.set_value(std::move(reason));
        if (ok) x.run();
    });
    reason_ = openedResult.get();
    if (!reason_.empty()) {
        thread_.join();
        std::cout << reason_ << std::endl;
        return false;
    }
    // Set without a lock although the thread already runs, since the delegate is read only in
    // closures on the main thread; events posted meanwhile find it there.
    shared->delegate = delegate;
    shared_ = std::move(shared);
    return true;
}

void X11KeyboardMonitor::stop() {
    if (!shared_) return;
    shared_->delegate = nullptr;  // events still queued for the main thread are dropped
    {
        std::scoped_lock lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->answered.notify_all();
    shared_->wake();
    thread_.join();
    shared_.reset();
}

void X11KeyboardMonitor::setWithheldKeys(const std::vector<std::uint16_t>& keyCodes) {
    // Remembered even when stopped, so the next start() applies it. Of several calls before the X
    // thread wakes, only the last list counts.
    withheld_ = keyCodes;
    if (!shared_) return;
    {
        std::scoped_lock lock(shared_->mutex);
        shared_->withheld = keyCodes;
        shared_->withheldChanged = true;
    }
    shared_->wake();
}

void X11KeyboardMonitor::whenSettled(std::function<void()> fn) {
    if (!shared_) {
        main_.post(std::move(fn));
        return;
    }
    {
        std::scoped_lock lock(shared_->mutex);
        shared_->settled.push_back(std::move(fn));
    }
    shared_->wake();
}

}  // namespace parlovo
