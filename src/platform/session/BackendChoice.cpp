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
    c.typing = caps.seat && caps.virtualKeyboard ? ServiceBackend::Wayland : xwayland;
    // GNOME lets no client type into its native windows; its remote-input portal can press
    // the paste chord there, with the user's consent.
    if (c.typing == ServiceBackend::X11 && env.gnome) c.typing = ServiceBackend::GnomePortal;
    c.clipboard = caps.seat && caps.dataControl ? ServiceBackend::Wayland : ServiceBackend::Toolkit;
    c.frontmost = caps.foreignToplevel ? ServiceBackend::Wayland : xwayland;
    c.overlay = caps.layerShell ? ServiceBackend::Wayland : ServiceBackend::Toolkit;
    c.hotkeys = ServiceBackend::None;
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
    };
    const Service services[] = {
        {"typing", typing, "virtual keyboard", ""},
        {"clipboard", clipboard, "data control", "the clipboard works only while our window has the focus"},
        {"frontmost window", frontmost, "foreign toplevel", ""},
        {"overlay", overlay, "layer shell", "the overlay may take the focus"},
    };
    const bool onXWayland = toolkitPlatform == "xcb";
    std::string used, missing;
    auto add = [](std::string& list, const std::string& item) {
        if (!list.empty()) list += ", ";
        list += item;
    };
    for (const auto& s : services) {
        switch (s.backend) {
            case ServiceBackend::Wayland:
                add(used, std::string(s.name) + " by Wayland " + s.wayland);
                break;
            case ServiceBackend::X11:
                add(used, std::string(s.name) + " by XWayland");
                add(missing, std::string(s.wayland) + " (" + s.name + " reaches X11 windows only)");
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
                add(missing, std::string(s.wayland) + " (no " + s.name + ")");
                break;
        }
    }
    if (typing == ServiceBackend::GnomePortal)
        add(missing,
            "global key watching (GNOME custom shortcuts run `parlovoctl dictation toggle|paste-again`: "
            "Preferences, \"Set up a keyboard shortcut\"; no hold-to-talk)");
    else
        add(missing, "global key watching (bind keys to `parlovoctl dictation toggle|hold|release|paste-again`)");
    std::string line = "Session: Wayland; " + used + "; Qt on " + (onXWayland ? "XWayland" : "Wayland");
    if (!waylandProblem.empty()) line += "; no Wayland connection: " + waylandProblem;
    return line + "; missing: " + missing;
}

}  // namespace parlovo
