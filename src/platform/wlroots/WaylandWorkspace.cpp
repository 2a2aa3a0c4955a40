/*
 * Forwards window queries to the compositor's window list and opens addresses through xdg-open.
 * Without a usable list the frontmost application is unknown and activate() returns false.
 */
#include "platform/wlroots/WaylandWorkspace.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "platform/desktop/XdgOpen.h"
#include "platform/wayland/WaylandWindowList.h"

extern char** environ;

namespace parlovo {

// Availability is read once, here; a list unavailable now stays unused.
WaylandWorkspace::WaylandWorkspace(WaylandWindowList* tracker, bool syntheticInput)
    : tracker_(tracker && tracker->isAvailable() ? tracker : nullptr), syntheticInput_(syntheticInput) {}

std::optional<AppIdentity> WaylandWorkspace::frontmostApplication() const {
    if (!tracker_) return std::nullopt;
    return tracker_->frontmost();
}

bool WaylandWorkspace::activate(const AppIdentity& app) { return tracker_ && tracker_->activate(app); }

bool WaylandWorkspace::openURL(const std::string& url) { return openWithXdgOpen(url); }

// Answers before returning, on the caller's thread.
void WaylandWorkspace::requestMicrophonePermission(std::function<void(bool)> done) {
    if (done) done(true);
}

}  // namespace parlovo
