#include "platform/x11/X11KeyboardMonitor.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "platform/MacKeyCodes.h"
#include "platform/x11/XServerTime.h"

namespace parlovo {

// Main-thread fields are touched only by the main thread (start/stop and queued events);
// the rest under `mutex`.
struct X11KeyboardMonitor::Shared {
    // Main thread only.
    KeyboardMonitorDelegate* delegate = nullptr;

    std::mutex mutex;
    std::condition_variable answered;
    bool stopping = false;
    bool withheldChanged = false;
    std::vector<std::uint16_t> withheld;
    bool chordsChanged = false;
    std::vector<GrabbedChord> chords;
    std::vector<std::function<void()>> settled;

    int wakeFd = -1;  // eventfd: wakes the X thread's poll
    ~Shared() {
        if (wakeFd >= 0) ::close(wakeFd);
    }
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
        XSync(display_, False);
        trapDisplay = display_;
        trapError = 0;
        previousHandler = XSetErrorHandler(trapHandler);
    }
    ~XErrorTrap() {
        XSync(display_, False);
        XSetErrorHandler(previousHandler);
        trapDisplay = nullptr;
    }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;
    // The error of the requests since the last call (0: none), after a round trip.
    int take() {
        XSync(display_, False);
        return std::exchange(trapError, 0);
    }

private:
    std::scoped_lock<std::mutex> lock_;
    Display* display_;
};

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
    XThread(MainQueue& main, SyntheticKeyLedger& ledger, OwnKeyboardGrab* ownGrab, std::shared_ptr<Shared> shared)
        : main_(main), ledger_(ledger), ownGrab_(ownGrab), shared_(std::move(shared)), serverTime_(monotonicSeconds) {}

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
        XkbSetDetectableAutoRepeat(display_.get(), True, &supported);
        XSync(display_.get(), False);
        openGrabWitness();
        return {};
    }

    void run() {
        const int xfd = ConnectionNumber(display_.get());
        while (true) {
            std::optional<std::vector<std::uint16_t>> withheld;
            std::optional<std::vector<GrabbedChord>> chords;
            std::vector<std::function<void()>> settled;
            {
                std::scoped_lock lock(shared_->mutex);
                if (shared_->stopping) break;
                if (shared_->withheldChanged) withheld = shared_->withheld;
                if (shared_->chordsChanged) chords = shared_->chords;
                shared_->withheldChanged = false;
                shared_->chordsChanged = false;
                settled.swap(shared_->settled);
            }
            if (withheld) applyGrabs(*withheld);
            if (chords) applyChordGrabs(*chords);
            for (auto& fn : settled) main_.post(std::move(fn));

            while (XPending(display_.get()) > 0) {
                XEvent event;
                XNextEvent(display_.get(), &event);
                handle(event);
                if (stopping()) return;
            }
            pollfd fds[2] = {{xfd, POLLIN, 0}, {shared_->wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
            if (fds[1].revents & POLLIN) {
                std::uint64_t count;
                [[maybe_unused]] auto n = ::read(shared_->wakeFd, &count, sizeof count);
            }
        }
    }

private:
    bool stopping() {
        std::scoped_lock lock(shared_->mutex);
        return shared_->stopping;
    }

    void applyGrabs(const std::vector<std::uint16_t>& macKeyCodes) {
        Display* d = display_.get();
        XErrorTrap trap(d);
        for (auto keycode : grabbed_) XUngrabKey(d, static_cast<int>(keycode), AnyModifier, root_);
        grabbed_.clear();
        for (auto mac : macKeyCodes) {
            auto evdev = evdevForMacKeyCode(mac);
            if (!evdev) {
                reportGrabFailure(
                    GrabPurpose::WithheldKey, mac,
                    "Two-key hotkey disabled: key code " + std::to_string(mac) + " has no key on this keyboard");
                continue;
            }
            const auto keycode = *evdev + kEvdevToXKeycodeOffset;
            // AnyModifier covers every combination, the lock modifiers included.
            XGrabKey(d, static_cast<int>(keycode), AnyModifier, root_, False, GrabModeAsync, GrabModeSync);
            if (const int error = trap.take(); error != 0) {
                reportGrabFailure(GrabPurpose::WithheldKey, mac,
                                  "Two-key hotkey disabled: cannot withhold key code " + std::to_string(mac) + " — " +
                                      grabErrorText(error));
                continue;
            }
            grabbed_.insert(keycode);
        }
    }

    // The lock modifiers (Caps, Num, Scroll) a grab must also be made under, as X matches
    // a grab's modifiers exactly.
    std::vector<unsigned> lockCombinations() {
        Display* d = display_.get();
        std::vector<unsigned> locks{LockMask};
        for (KeySym sym : {static_cast<KeySym>(XK_Num_Lock), static_cast<KeySym>(XK_Scroll_Lock)})
            if (const unsigned mask = XkbKeysymToModifiers(d, sym); mask && mask != LockMask) locks.push_back(mask);
        std::vector<unsigned> combinations;
        for (unsigned bits = 0; bits < (1u << locks.size()); ++bits) {
            unsigned mask = 0;
            for (std::size_t i = 0; i < locks.size(); ++i)
                if (bits & (1u << i)) mask |= locks[i];
            combinations.push_back(mask);
        }
        return combinations;
    }

    static unsigned coreModifiers(std::uint64_t flags) {
        unsigned mask = 0;
        if (flags & ModifierFlag::Shift) mask |= ShiftMask;
        if (flags & ModifierFlag::Control) mask |= ControlMask;
        if (flags & ModifierFlag::Option) mask |= Mod1Mask;
        if (flags & ModifierFlag::Command) mask |= Mod4Mask;
        return mask;
    }

    void applyChordGrabs(const std::vector<GrabbedChord>& chords) {
        Display* d = display_.get();
        XErrorTrap trap(d);
        for (const auto& [keycode, modifiers] : chordGrabs_) XUngrabKey(d, static_cast<int>(keycode), modifiers, root_);
        chordGrabs_.clear();
        chordKeys_.clear();
        const auto locks = lockCombinations();
        for (const auto& chord : chords) {
            auto evdev = evdevForMacKeyCode(chord.keyCode);
            if (!evdev) {
                reportGrabFailure(GrabPurpose::Chord, chord.keyCode,
                                  "Paste-again chord unavailable: key code " + std::to_string(chord.keyCode) +
                                      " has no key on this keyboard");
                continue;
            }
            const auto keycode = *evdev + kEvdevToXKeycodeOffset;
            const unsigned base = coreModifiers(chord.flags);
            std::vector<std::pair<std::uint32_t, unsigned>> taken;
            int error = 0;
            for (unsigned lock : locks) {
                XGrabKey(d, static_cast<int>(keycode), base | lock, root_, False, GrabModeAsync, GrabModeAsync);
                if ((error = trap.take()) != 0) break;
                taken.emplace_back(keycode, base | lock);
            }
            if (error != 0) {
                // Half a shortcut would work or not depending on Num Lock: take none of it.
                for (const auto& [k, m] : taken) XUngrabKey(d, static_cast<int>(k), m, root_);
                trap.take();
                reportGrabFailure(GrabPurpose::Chord, chord.keyCode,
                                  "Paste-again chord unavailable — " + grabErrorText(error));
                continue;
            }
            chordGrabs_.insert(chordGrabs_.end(), taken.begin(), taken.end());
            chordKeys_.insert(keycode);
        }
    }

    static std::string grabErrorText(int error) {
        if (error == BadAccess) return "another application has grabbed that key combination (X BadAccess)";
        return "the X server refused the grab (X error " + std::to_string(error) + ")";
    }

    void reportGrabFailure(GrabPurpose purpose, std::uint16_t macKeyCode, std::string reason) {
        main_.post([shared = shared_, purpose, macKeyCode, reason = std::move(reason)] {
            if (shared->delegate) shared->delegate->keyboardMonitorGrabFailed(purpose, macKeyCode, reason);
        });
    }

    // A second connection that speaks XInput 2.0, whose raw events, unlike those of later
    // versions, stop while another client holds an active grab of the keyboard. A press that
    // the main connection sees and this one does not was made under such a grab. Asking
    // this way has no effect on any window (a probe grab would send focus events to the
    // focused window and could take a key meant for it). Without it no press is marked.
    void openGrabWitness() {
        witness_.reset(XOpenDisplay(nullptr));
        if (!witness_) return;
        int major = 2, minor = 0;
        if (XIQueryVersion(witness_.get(), &major, &minor) != Success) {
            witness_.reset();
            return;
        }
        unsigned char pressOnly[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(pressOnly, XI_RawKeyPress);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof pressOnly), pressOnly};
        XISelectEvents(witness_.get(), DefaultRootWindow(witness_.get()), &mask, 1);
        XSync(witness_.get(), False);
    }

    // True when another client held the keyboard when this raw press happened.
    bool pressGrabbedElsewhere(std::uint32_t keycode, Time time) {
        if (!witness_) return false;
        Display* w = witness_.get();
        // The server hands a raw event to every client at once: after a round trip the
        // witness has its copy, if it gets one.
        XSync(w, False);
        while (XEventsQueued(w, QueuedAlready) > 0) {
            XEvent event;
            XNextEvent(w, &event);
            if (event.type != GenericEvent || !XGetEventData(w, &event.xcookie)) continue;
            const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
            witnessed_.emplace_back(static_cast<std::uint32_t>(raw->detail), raw->time);
            XFreeEventData(w, &event.xcookie);
        }
        while (witnessed_.size() > 64) witnessed_.pop_front();
        const auto it = std::find(witnessed_.begin(), witnessed_.end(), std::make_pair(keycode, time));
        if (it == witnessed_.end()) return true;
        witnessed_.erase(it);
        return false;
    }

    void handle(XEvent& event) {
        if (event.type == GenericEvent && event.xcookie.extension == xiOpcode_) {
            if (!XGetEventData(display_.get(), &event.xcookie)) return;
            const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
            const auto keycode = static_cast<std::uint32_t>(raw->detail);
            const bool press = raw->evtype == XI_RawKeyPress;
            const bool isKey = raw->evtype == XI_RawKeyPress || raw->evtype == XI_RawKeyRelease;
            const Time time = raw->time;
            XFreeEventData(display_.get(), &event.xcookie);
            // While our grab is active every key comes as a core event instead; a grabbed
            // key's press comes as a core event too (and freezes the keyboard).
            if (!isKey || activeGrab_ || (press && grabbed_.count(keycode))) return;
            const bool elsewhere = press && pressGrabbedElsewhere(keycode, time);
            report(keycode, press, time, elsewhere ? Mark::GrabbedElsewhere : Mark::Plain);
            return;
        }
        if (event.type != KeyPress && event.type != KeyRelease) return;
        const auto keycode = static_cast<std::uint32_t>(event.xkey.keycode);
        const bool press = event.type == KeyPress;
        const Time time = event.xkey.time;
        if (press && !activeGrab_ && grabbed_.count(keycode)) {
            decideFrozenPress(keycode, time);
            return;
        }
        // A core press of a chord key without a grab of ours active: our chord grab has just
        // taken the keyboard, until that key is released.
        const bool chordStart = press && !activeGrab_ && chordKeys_.count(keycode);
        if (chordStart) {
            activeGrab_ = keycode;
            chordGrabActive_ = true;
            if (ownGrab_) ownGrab_->setActive(true);
        }
        const bool chordEvent = chordGrabActive_ && activeGrab_ == keycode;
        if (!press && chordGrabActive_ && activeGrab_ != keycode && isModifierKey(keycode))
            missedReleases_.push_back(keycode);
        report(keycode, press, time, chordEvent ? Mark::Chord : Mark::Plain, chordStart);
        if (!press && activeGrab_ == keycode) {  // that release ended our grab
            if (chordGrabActive_) forwardMissedReleases(event.xkey);
            activeGrab_.reset();
            chordGrabActive_ = false;
            if (ownGrab_) ownGrab_->setActive(false);
        }
    }

    bool isModifierKey(std::uint32_t keycode) const {
        if (keycode < kEvdevToXKeycodeOffset) return false;
        auto mac = macKeyCodeForEvdev(keycode - kEvdevToXKeycodeOffset);
        return mac && modifierFlag(*mac).has_value();
    }

    // The user let go of Ctrl or Alt before the chord's key: those releases came to our
    // grab, and the focused window, which saw the presses, would take them as still held.
    // It gets them now, as sent events (XTest cannot release a key that is already up).
    void forwardMissedReleases(const XKeyEvent& ending) {
        Display* d = display_.get();
        Window focus = None;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        if (focus != None && focus != static_cast<Window>(PointerRoot)) {
            for (auto keycode : missedReleases_) {
                XEvent release{};
                release.xkey = ending;
                release.xkey.type = KeyRelease;
                release.xkey.window = focus;
                release.xkey.subwindow = None;
                release.xkey.keycode = keycode;
                release.xkey.same_screen = True;
                XSendEvent(d, focus, True, KeyReleaseMask, &release);
            }
            XFlush(d);
        }
        missedReleases_.clear();
    }

    // A press of a withheld key; the keyboard is frozen until XAllowEvents.
    void decideFrozenPress(std::uint32_t keycode, Time time) {
        auto keyEvent = translate(keycode, true, time);
        KeyDisposition answer = KeyDisposition::PassThrough;
        if (keyEvent) answer = ask(*keyEvent);
        if (answer == KeyDisposition::Consume) {
            activeGrab_ = keycode;
            if (ownGrab_) ownGrab_->setActive(true);
            XAllowEvents(display_.get(), AsyncKeyboard, time);
        } else {
            XAllowEvents(display_.get(), ReplayKeyboard, time);
        }
        XFlush(display_.get());
    }

    KeyDisposition ask(const KeyEvent& keyEvent) {
        struct Answer {
            std::optional<KeyDisposition> value;
        };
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
    std::optional<KeyEvent> translate(std::uint32_t keycode, bool press, Time time) {
        if (ledger_.consume(keycode, press)) return std::nullopt;
        if (keycode < kEvdevToXKeycodeOffset) return std::nullopt;
        auto mac = macKeyCodeForEvdev(keycode - kEvdevToXKeycodeOffset);
        if (!mac) return std::nullopt;
        bool repeat = false;
        if (press) {
            repeat = !down_.insert(*mac).second;
        } else if (down_.erase(*mac) == 0) {
            return std::nullopt;
        }
        KeyEvent event;
        event.keyCode = *mac;
        event.isAutoRepeat = repeat;
        event.timestamp = Seconds{serverTime_.toMonotonic(static_cast<std::uint32_t>(time))};
        // Read as it happens (this thread never waits for the main one but to decide a withheld
        // key): the main thread tells from it how long the event waited for it.
        event.readAt = main_.now();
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

    enum class Mark { Plain, GrabbedElsewhere, Chord };

    // `fresh`: a press already seen raw that counts as new (the chord grab's own press).
    void report(std::uint32_t keycode, bool press, Time time, Mark mark, bool fresh = false) {
        auto keyEvent = translate(keycode, press, time);
        if (!keyEvent) return;
        if (fresh) keyEvent->isAutoRepeat = false;
        keyEvent->grabbedElsewhere = mark == Mark::GrabbedElsewhere;
        keyEvent->grabbedChord = mark == Mark::Chord;
        main_.post([shared = shared_, keyEvent = *keyEvent] {
            if (shared->delegate) shared->delegate->keyboardMonitorDidReceive(keyEvent);
        });
    }

    MainQueue& main_;
    SyntheticKeyLedger& ledger_;
    OwnKeyboardGrab* ownGrab_;
    std::shared_ptr<Shared> shared_;
    DisplayPtr display_;
    Window root_ = 0;
    int xiOpcode_ = 0;
    std::set<std::uint32_t> grabbed_;                             // X keycodes we hold a passive grab on
    std::vector<std::pair<std::uint32_t, unsigned>> chordGrabs_;  // (X keycode, modifiers) taken
    std::set<std::uint32_t> chordKeys_;                           // X keycodes of the chords
    std::vector<std::uint32_t> missedReleases_;                   // modifier releases our chord grab took
    bool chordGrabActive_ = false;                                // activeGrab_ is a chord's, not a withheld key's
    DisplayPtr witness_;                                          // see openGrabWitness
    std::deque<std::pair<std::uint32_t, Time>> witnessed_;        // raw presses the witness saw
    XServerTime serverTime_;
    std::optional<std::uint32_t> activeGrab_;  // the kept key whose release ends our grab
    std::set<std::uint16_t> down_;             // macOS codes of the keys down
};

}  // namespace

X11KeyboardMonitor::X11KeyboardMonitor(MainQueue& main, SyntheticKeyLedger& ledger, OwnKeyboardGrab* ownGrab)
    : main_(main), ledger_(ledger), ownGrab_(ownGrab) {}

X11KeyboardMonitor::~X11KeyboardMonitor() { stop(); }

bool X11KeyboardMonitor::start(KeyboardMonitorDelegate* delegate) {
    if (shared_) return true;
    auto shared = std::make_shared<Shared>();
    shared->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (shared->wakeFd < 0) {
        reason_ = "Cannot watch the keyboard: no event descriptor available.";
        return false;
    }
    shared->withheld = withheld_;
    shared->withheldChanged = !withheld_.empty();
    shared->chords = chords_;
    shared->chordsChanged = !chords_.empty();

    std::promise<std::string> opened;
    auto openedResult = opened.get_future();
    thread_ = std::thread([this, shared, opened = std::move(opened)]() mutable {
        XThread x(main_, ledger_, ownGrab_, shared);
        auto reason = x.open();
        const bool ok = reason.empty();
        opened.set_value(std::move(reason));
        if (ok) x.run();
    });
    reason_ = openedResult.get();
    if (!reason_.empty()) {
        thread_.join();
        return false;
    }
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
    withheld_ = keyCodes;
    if (!shared_) return;
    {
        std::scoped_lock lock(shared_->mutex);
        shared_->withheld = keyCodes;
        shared_->withheldChanged = true;
    }
    shared_->wake();
}

void X11KeyboardMonitor::setGrabbedChords(const std::vector<GrabbedChord>& chords) {
    chords_ = chords;
    if (!shared_) return;
    {
        std::scoped_lock lock(shared_->mutex);
        shared_->chords = chords;
        shared_->chordsChanged = true;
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
