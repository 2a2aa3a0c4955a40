#include "platform/session/BackendChoice.h"

#include <cstdlib>
#include <vector>

namespace parlovo {

namespace {

bool isSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

bool namesGnome(const char* desktops) {
    // A colon-separated list, e.g. "ubuntu:GNOME".
    std::string list = desktops ? desktops : "";
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (list.compare(start, end - start, "GNOME") == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string BackendChoice::kdeAuthorisationAdvice(bool xwayland) {
    return std::string(
               "KDE Plasma did not let Parlovo type or see the active window: its desktop file must be "
               "installed with Exec= the absolute path of parlovo and X-KDE-Wayland-Interfaces=") +
           kKdeWaylandInterfaces + ". Reinstall Parlovo (or run scripts/run once), then start it again. Until then " +
           (xwayland ? "dictated text reaches X11 windows only." : "dictated text reaches no window.");
}

SessionEnvironment SessionEnvironment::fromProcess() {
    return {isSet("DISPLAY"), isSet("WAYLAND_DISPLAY"), namesGnome(std::getenv("XDG_CURRENT_DESKTOP"))};
}

BackendChoice BackendChoice::choose(const SessionEnvironment& env, const std::optional<WaylandCapabilities>& wayland,
                                    const std::string& waylandProblem) {
    BackendChoice c;
    // X11 as always (and its own messages when there is no display); the clipboard is the X
    // server's whatever Qt would pick, so Qt runs on xcb.
    if (!env.waylandDisplay) return c;

    c.session = SessionKind::Wayland;
    c.waylandProblem = waylandProblem;
    const WaylandCapabilities caps = wayland.value_or(WaylandCapabilities{});
    // Through XWayland, XTest reaches X11 windows only and _NET_ACTIVE_WINDOW names only X11
    // windows: better than nothing when the compositor offers no way of its own.
    const ServiceBackend xwayland = env.x11Display ? ServiceBackend::X11 : ServiceBackend::None;
    c.typing = caps.seat && caps.fakeInput         ? ServiceBackend::Kde
               : caps.seat && caps.virtualKeyboard ? ServiceBackend::Wayland
                                                   : xwayland;
    // GNOME lets no client type into its native windows; its remote-input portal can press
    // the paste chord there, with the user's consent.
    if (c.typing == ServiceBackend::X11 && env.gnome) c.typing = ServiceBackend::GnomePortal;
    c.clipboard = caps.seat && caps.dataControl ? ServiceBackend::Wayland : ServiceBackend::Toolkit;
    c.frontmost = caps.plasmaWindows ? ServiceBackend::Kde : caps.foreignToplevel ? ServiceBackend::Wayland : xwayland;
    c.overlay = caps.layerShell ? ServiceBackend::Wayland : ServiceBackend::Toolkit;
    c.hotkeys = caps.kwin ? ServiceBackend::Kde : ServiceBackend::None;
    if (caps.kwin && (!caps.fakeInput || !caps.plasmaWindows))
        c.kdeAuthorisationProblem = kdeAuthorisationAdvice(env.x11Display);
    // Qt natively on Wayland cannot use the clipboard from the background and its windows
    // take the focus; through XWayland both work. Ask for XWayland when the toolkit has to
    // do one of them and XWayland is there.
    const bool toolkitServes = c.clipboard == ServiceBackend::Toolkit || c.overlay == ServiceBackend::Toolkit;
    c.toolkitPlatform = env.x11Display && toolkitServes ? "xcb" : "wayland";
    return c;
}

std::string BackendChoice::describe() const {
    if (session == SessionKind::X11) return "Session: X11; every service through X11";

    struct Service {
        const char* name;
        ServiceBackend backend;
        const char* wayland;        // what serves it natively
        const char* toolkitNative;  // what goes wrong when Qt serves it natively on Wayland
        const char* kwin;           // what serves it on KWin through KDE's own protocols
    };
    const bool kde = hotkeys == ServiceBackend::Kde;  // on KWin, its own protocols serve these two
    const Service services[] = {
        {"typing", typing, "virtual keyboard", "", "KWin fake input"},
        {"clipboard", clipboard, "data control", "the clipboard works only while our window has the focus", ""},
        {"frontmost window", frontmost, "foreign toplevel", "", "plasma window management"},
        {"overlay", overlay, "layer shell", "the overlay may take the focus", ""},
    };
    const bool onXWayland = toolkitPlatform == "xcb";
    std::string used, missing;
    auto add = [](std::string& list, const std::string& item) {
        if (!list.empty()) list += ", ";
        list += item;
    };
    for (const auto& s : services) {
        // What would serve it natively here: on KWin its own protocol where it has one.
        const std::string native = kde && *s.kwin ? s.kwin : s.wayland;
        switch (s.backend) {
            case ServiceBackend::Wayland:
                add(used, std::string(s.name) + " by Wayland " + s.wayland);
                break;
            case ServiceBackend::Kde:
                add(used, std::string(s.name) + " by " + s.kwin);
                break;
            case ServiceBackend::X11:
                add(used, std::string(s.name) + " by XWayland");
                add(missing, native + " (" + s.name + " reaches X11 windows only)");
                break;
            case ServiceBackend::Toolkit:
                add(used, std::string(s.name) + " by Qt on " + (onXWayland ? "XWayland" : "Wayland"));
                if (!onXWayland) add(missing, std::string(s.wayland) + " (" + s.toolkitNative + ")");
                break;
            case ServiceBackend::GnomePortal:
                add(used, std::string(s.name) +
                              " by XWayland into X11 windows, into native ones the paste chord by the remote-input "
                              "portal");
                add(missing, std::string(s.wayland) + " (native windows get the text through the clipboard)");
                break;
            case ServiceBackend::None:
                add(used, std::string("no ") + s.name);
                add(missing, native + " (no " + s.name + ")");
                break;
        }
    }
    if (kde) {
        add(used, "gestures by KDE global shortcuts (chords only)");
        add(missing, "global key watching (double taps and held modifiers)");
        if (!kdeAuthorisationProblem.empty())
            add(missing, std::string("KWin fake input and plasma window management (not granted: the desktop entry "
                                     "must list them in X-KDE-Wayland-Interfaces)"));
    } else if (typing == ServiceBackend::GnomePortal) {
        add(missing,
            "global key watching (GNOME custom shortcuts run `parlovoctl dictation toggle|paste-again`: "
            "Preferences, \"Set up a keyboard shortcut\"; no hold-to-talk)");
    } else {
        add(missing, "global key watching (bind keys to `parlovoctl dictation toggle|hold|release|paste-again`)");
    }
    std::string line = "Session: Wayland; " + used + "; Qt on " + (onXWayland ? "XWayland" : "Wayland");
    if (!waylandProblem.empty()) line += "; no Wayland connection: " + waylandProblem;
    return line + "; missing: " + missing;
}

}  // namespace parlovo
