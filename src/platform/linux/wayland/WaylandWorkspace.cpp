#include "platform/linux/wayland/WaylandWorkspace.h"

#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "platform/linux/wayland/WaylandToplevelTracker.h"

extern char** environ;

namespace parlovo {

// Availability is judged once, here: a tracker that is not available now is dropped for good, and
// the methods below need only a null test.
WaylandWorkspace::WaylandWorkspace(WaylandToplevelTracker* tracker, bool syntheticInput)
    : tracker_(tracker && tracker->isAvailable() ? tracker : nullptr), syntheticInput_(syntheticInput) {}

std::optional<AppIdentity> WaylandWorkspace::frontmostApplication() const {
    if (!tracker_) return std::nullopt;
    return tracker_->frontmost();
}

bool WaylandWorkspace::activate(const AppIdentity& app) { return tracker_ && tracker_->activate(app); }

bool WaylandWorkspace::openURL(const std::string& url) {
    // One argument of xdg-open, never parsed by a shell; one starting with '-' would be
    // taken for an option.
    if (url.empty() || url[0] == '-') return false;
    std::string program = "xdg-open";
    char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    // Reap it without making the caller wait for the browser.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

void WaylandWorkspace::requestMicrophonePermission(std::function<void(bool)> done) {
    // Answers before returning, on the caller's thread.
    if (done) done(true);
}

}  // namespace parlovo
