#include "platform/x11/X11Workspace.h"
#include "platform/desktop/XdgOpen.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>

extern char** environ;

namespace parlovo {

void X11Workspace::DisplayCloser::operator()(_XDisplay* d) const {
    if (d) XCloseDisplay(d);
}

namespace {

struct XFreeDeleter {
    void operator()(void* p) const {
        if (p) XFree(p);
    }
};

// A property's items, when it is there with this type and format (items of format 32
// arrive as long); no data otherwise.
struct PropertyItems {
    std::unique_ptr<unsigned char, XFreeDeleter> data;
    unsigned long count = 0;
};
PropertyItems property(Display* d, Window w, const char* name, Atom type, int wantedFormat) {
    Atom atom = XInternAtom(d, name, True);
    if (atom == None || type == None) return {};
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, atom, 0, 1024, False, type, &actualType, &format, &count, &after, &data) != Success)
        return {};
    PropertyItems items{std::unique_ptr<unsigned char, XFreeDeleter>(data), count};
    if (actualType != type || format != wantedFormat || !data) return {};
    return items;
}

// One window-valued or cardinal-array property; empty when missing.
std::vector<unsigned long> cardinalProperty(Display* d, Window w, const char* name, Atom type) {
    const auto items = property(d, w, name, type, 32);
    if (!items.data) return {};
    const auto* values = reinterpret_cast<const unsigned long*>(items.data.get());
    return std::vector<unsigned long>(values, values + items.count);
}

std::string utf8Property(Display* d, Window w, const char* name) {
    const auto items = property(d, w, name, XInternAtom(d, "UTF8_STRING", True), 8);
    if (!items.data) return {};
    return std::string(reinterpret_cast<const char*>(items.data.get()), items.count);
}

// Ignores X errors (a window that vanished between two requests) while alive.
class IgnoreXErrors {
public:
    IgnoreXErrors() : previous_(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; })) {}
    ~IgnoreXErrors() { XSetErrorHandler(previous_); }

private:
    XErrorHandler previous_;
};

// WM_CLASS is a STRING property, which the ICCCM defines as Latin-1; the rest of the program
// (and the log, which must stay UTF-8) speaks UTF-8.
std::string latin1ToUtf8(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

X11Workspace::X11Workspace(const char* displayName, const OwnKeyboardGrab* ownGrab)
    : display_(XOpenDisplay(displayName)), ownGrab_(ownGrab) {
    if (display_) {
        int ev = 0, err = 0, maj = 0, min = 0;
        hasXTest_ = XTestQueryExtension(display_.get(), &ev, &err, &maj, &min);
    }
}

X11Workspace::~X11Workspace() = default;

unsigned long X11Workspace::activeWindowLocked() const {
    Display* d = display_.get();
    auto v = cardinalProperty(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return v.empty() ? None : static_cast<Window>(v[0]);
}

std::optional<AppIdentity> X11Workspace::identityLocked(unsigned long w) const {
    Display* d = display_.get();
    if (w == None) return std::nullopt;
    // A window manager may leave _NET_ACTIVE_WINDOW naming a window that has closed.
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, w, &attributes)) return std::nullopt;
    XClassHint hint{};
    AppIdentity id;
    id.windowId = w;
    if (XGetClassHint(d, w, &hint)) {
        if (hint.res_class) id.bundleId = latin1ToUtf8(hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    // The application's name: the class reads better than a window title ("XTerm").
    id.name = id.bundleId.empty() ? utf8Property(d, w, "_NET_WM_NAME") : id.bundleId;
    return id;
}

std::optional<AppIdentity> X11Workspace::frontmostApplication() const {
    std::scoped_lock lock(mutex_);
    if (!display_) return std::nullopt;
    IgnoreXErrors ignore;
    auto id = identityLocked(activeWindowLocked());
    XSync(display_.get(), False);
    return id;
}

bool X11Workspace::activate(const AppIdentity& app) {
    std::scoped_lock lock(mutex_);
    if (!display_) return false;
    Display* d = display_.get();
    IgnoreXErrors ignore;
    Window root = DefaultRootWindow(d);
    // The remembered window, or else the topmost window of the same application.
    Window target = None;
    auto clients = cardinalProperty(d, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
        auto id = identityLocked(static_cast<Window>(*it));
        if (!id || id->bundleId != app.bundleId) continue;
        if (*it == app.windowId) {
            target = app.windowId;
            break;
        }
        if (target == None) target = static_cast<Window>(*it);
    }
    if (target == None) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = target;
    ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // source: a pager, which window managers obey
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XSync(d, False);
    return true;
}

bool X11Workspace::openURL(const std::string& url) { return openWithXdgOpen(url); }

std::vector<Screen> X11Workspace::screens() const {
    std::scoped_lock lock(mutex_);
    if (!display_) return {};
    Display* d = display_.get();
    Window root = DefaultRootWindow(d);
    const double rootHeight = DisplayHeight(d, DefaultScreen(d));
    auto flip = [rootHeight](double x, double y, double w, double h) { return Rect{x, rootHeight - y - h, w, h}; };

    std::vector<Rect> frames;
    int count = 0;
    int ev = 0, err = 0;
    if (XRRQueryExtension(d, &ev, &err)) {
        XRRMonitorInfo* monitors = XRRGetMonitors(d, root, True, &count);
        for (int i = 0; i < count; ++i)
            frames.push_back(flip(monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height));
        if (monitors) XRRFreeMonitors(monitors);
    }
    if (frames.empty()) frames.push_back(flip(0, 0, DisplayWidth(d, DefaultScreen(d)), rootHeight));

    // The work area (without panels) of the current desktop, shared by every monitor.
    auto desktop = cardinalProperty(d, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    auto area = cardinalProperty(d, root, "_NET_WORKAREA", XA_CARDINAL);
    std::size_t index = desktop.empty() ? 0 : desktop[0] * 4;
    std::vector<Screen> out;
    for (const Rect& f : frames) {
        Screen s{f, f};
        if (area.size() >= index + 4) {
            Rect wa = flip(static_cast<long>(area[index]), static_cast<long>(area[index + 1]),
                           static_cast<long>(area[index + 2]), static_cast<long>(area[index + 3]));
            double x0 = std::max(f.x, wa.x), y0 = std::max(f.y, wa.y);
            double x1 = std::min(f.x + f.width, wa.x + wa.width), y1 = std::min(f.y + f.height, wa.y + wa.height);
            if (x1 > x0 && y1 > y0) s.visibleFrame = Rect{x0, y0, x1 - x0, y1 - y0};
        }
        out.push_back(s);
    }
    return out;
}

std::pair<double, double> X11Workspace::pointerLocation() const {
    std::scoped_lock lock(mutex_);
    if (!display_) return {0, 0};
    Display* d = display_.get();
    Window rootRet = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(d, DefaultRootWindow(d), &rootRet, &child, &rx, &ry, &wx, &wy, &mask);
    return {static_cast<double>(rx), DisplayHeight(d, DefaultScreen(d)) - static_cast<double>(ry)};
}

bool X11Workspace::isSecureInputActive() const {
    std::scoped_lock lock(mutex_);
    if (!display_) return false;
    Display* d = display_.get();
    // Password prompts and lock screens hold an active keyboard grab; a probe grab then
    // fails with AlreadyGrabbed.
    int r = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (r == GrabSuccess) XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    // Only one client holds the keyboard at a time: while our own grab is active (the
    // paste-again chord's key still down), the one the probe met is ours.
    if (r == AlreadyGrabbed && ownGrab_ && ownGrab_->isActive()) return false;
    return r == AlreadyGrabbed;
}

bool X11Workspace::isAccessibilityTrusted() const { return display_ && hasXTest_; }

void X11Workspace::requestMicrophonePermission(std::function<void(bool)> done) {
    if (done) done(true);
}

}  // namespace parlovo
