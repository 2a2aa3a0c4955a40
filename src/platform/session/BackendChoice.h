#pragma once
// Which implementation serves each platform service in this desktop session. An X11 session
// ($DISPLAY without $WAYLAND_DISPLAY) gets X11 for everything, as always. A Wayland session
// gets the Wayland back-end for what the compositor offers and X11 (through XWayland) where
// the compositor offers nothing and XWayland still works: typing and the frontmost window
// then reach X11 windows only, while the clipboard and an always-on-top window work for
// every window. Global key watching is impossible on Wayland: gestures come from key
// bindings of the compositor that run `parlovoctl dictation`, or on KDE Plasma from global
// shortcuts registered with KWin. KWin types and names the active window through protocols
// of its own (Kde), which it grants only to a program whose desktop entry lists them.
//
// Plain decision over the environment and the compositor's globals; SessionProbe is what
// talks to the compositor.
#include <optional>
#include <string>

#include "platform/wayland/WaylandConnection.h"  // WaylandCapabilities

namespace parlovo {

struct SessionEnvironment {
    bool x11Display = false;      // $DISPLAY is set
    bool waylandDisplay = false;  // $WAYLAND_DISPLAY is set
    bool gnome = false;           // $XDG_CURRENT_DESKTOP names GNOME

    static SessionEnvironment fromProcess();
};

enum class SessionKind { X11, Wayland };

// Who serves one service. Toolkit: Qt's own implementation on whatever display Qt runs
// (the clipboard, an always-on-top window); it works fully only on X11 or XWayland.
// GnomePortal (typing on GNOME): XTest into X11 windows through XWayland, and into native
// Wayland windows only the paste chord, through the desktop's remote-input portal.
// Kde: KWin's own protocols (fake input, plasma window management) or its shortcut service.
enum class ServiceBackend { None, X11, Wayland, Toolkit, GnomePortal, Kde };

struct BackendChoice {
    SessionKind session = SessionKind::X11;
    ServiceBackend typing = ServiceBackend::X11;  // KeyboardSynth, paste chord included
    ServiceBackend clipboard = ServiceBackend::Toolkit;
    ServiceBackend frontmost = ServiceBackend::X11;  // Workspace: frontmost window, activate
    ServiceBackend overlay = ServiceBackend::Toolkit;
    ServiceBackend hotkeys = ServiceBackend::X11;  // KeyboardMonitor
    // The Qt platform plugin to ask for (QT_QPA_PLATFORM): "xcb" wherever Qt must serve the
    // clipboard or a window through the X server, else "wayland".
    std::string toolkitPlatform = "xcb";
    // Why the Wayland connection could not be used (empty when it could or was not tried).
    std::string waylandProblem;
    // On KWin, the protocols it grants only to a program whose desktop entry lists them
    // were not offered to us (empty otherwise): what is missing and what to do, fit to show.
    std::string kdeAuthorisationProblem;

    // `wayland`: what the compositor offers, nullopt when no connection could be made.
    static BackendChoice choose(const SessionEnvironment& env, const std::optional<WaylandCapabilities>& wayland,
                                const std::string& waylandProblem = {});

    // The interfaces KWin grants to the program whose desktop entry lists them (the value
    // of its X-KDE-Wayland-Interfaces key), and what to do when they were not granted.
    static constexpr const char* kKdeWaylandInterfaces =
        "org_kde_kwin_fake_input,org_kde_plasma_window_management,org_kde_kwin_keystate";
    static std::string kdeAuthorisationAdvice(bool xwayland);

    // One line for the launch log: the back-end of each service and what is missing.
    std::string describe() const;
};

}  // namespace parlovo
