/*
 * Picks a back-end for each service once at start-up and readies Qt for that choice. run() reads
 * the environment and tries the compositor only on a Wayland session; the object it returns then
 * supplies the choice, the connection and the Qt platform setting.
 */
#include "platform/session/SessionProbe.h"

#include <cstdlib>

#include "platform/wayland/WaylandConnection.h"

namespace parlovo {

SessionProbe SessionProbe::run() {
    const SessionEnvironment env = SessionEnvironment::fromProcess();
    if (!env.waylandDisplay) return {BackendChoice::choose(env, std::nullopt), nullptr};
    auto connection = std::make_unique<WaylandConnection>();
    // A failed connection still yields a Wayland choice, made with no capabilities and carrying
    // the reason.
    if (!connection->isConnected()) {
        BackendChoice choice = BackendChoice::choose(env, std::nullopt, connection->unavailableReason());
        return {std::move(choice), nullptr};
    }
    BackendChoice choice = BackendChoice::choose(env, connection->capabilities());
    return {std::move(choice), std::move(connection)};
}

SessionProbe::SessionProbe(BackendChoice choice, std::unique_ptr<WaylandConnection> connection)
    : choice_(std::move(choice)), connection_(std::move(connection)) {}

SessionProbe::SessionProbe(SessionProbe&&) noexcept = default;
SessionProbe& SessionProbe::operator=(SessionProbe&&) noexcept = default;
SessionProbe::~SessionProbe() = default;

// Moves the pointer out, so a second call returns null.
std::unique_ptr<WaylandConnection> SessionProbe::takeConnection() { return std::move(connection_); }

void SessionProbe::applyToolkitPlatform() const {
    if (const char* set = std::getenv("QT_QPA_PLATFORM"); set && *set) return;
    // Overwriting is needed because a variable set but empty passes the check above.
    if (!choice_.toolkitPlatform.empty()) setenv("QT_QPA_PLATFORM", choice_.toolkitPlatform.c_str(), 1);
}

}  // namespace parlovo
