#pragma once
// The desktop session, probed once per start by the program and by parlovoctl: the back-end
// chosen for each service (BackendChoice) and, on a Wayland session, the connection the
// probe opened, handed on to the back-ends so the compositor is asked only once.
//
// Main thread, before the QGuiApplication exists (the toolkit's platform plugin depends on
// the choice). Blocks for one round trip to the compositor.
#include <memory>

#include "platform/session/BackendChoice.h"

namespace parlovo {

class WaylandConnection;

class SessionProbe {
public:
    // Reads $DISPLAY and $WAYLAND_DISPLAY and, on a Wayland session, the compositor's globals.
    static SessionProbe run();

    SessionProbe(SessionProbe&&) noexcept;
    SessionProbe& operator=(SessionProbe&&) noexcept;
    ~SessionProbe();

    const BackendChoice& choice() const { return choice_; }
    // The probe's connection (null on X11, or when none could be made); the caller owns it
    // from then on and must keep it longer than every back-end it gives it to.
    std::unique_ptr<WaylandConnection> takeConnection();

    // Sets QT_QPA_PLATFORM to the plugin the choice needs, unless the user set it. Call
    // before the QGuiApplication is made.
    void applyToolkitPlatform() const;

private:
    SessionProbe(BackendChoice choice, std::unique_ptr<WaylandConnection> connection);

    BackendChoice choice_;
    std::unique_ptr<WaylandConnection> connection_;
};

}  // namespace parlovo
