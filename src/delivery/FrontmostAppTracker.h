#pragma once
// Remembers the frontmost application at the start of a session and brings it back.
// Main thread.
#include <optional>

#include "platform/Workspace.h"

namespace parlovo {

class FrontmostAppTracker {
public:
    virtual ~FrontmostAppTracker() = default;
    virtual void saveFrontmostApp() = 0;
    // Nothing when none is remembered.
    virtual void reactivateSavedApp() = 0;
    // The application (window) remembered by the last saveFrontmostApp(), if any.
    virtual const std::optional<AppIdentity>& savedApp() const = 0;
};

}  // namespace parlovo
