#pragma once
// Remembers, when a recording starts, which application to return to, and brings it back
// before delivery. Main thread.
#include <optional>
#include <string>

#include "delivery/FrontmostAppTracker.h"
#include "platform/Workspace.h"

namespace parlovo {

class FrontmostAppTrackerImpl : public FrontmostAppTracker {
public:
    // `ownAppId`: this program's application id (its WM_CLASS class on X11), absent when
    // unknown; our own windows being frontmost keeps the application saved before.
    FrontmostAppTrackerImpl(Workspace& workspace, std::optional<std::string> ownAppId);

    void saveFrontmostApp() override;
    void reactivateSavedApp() override;
    const std::optional<AppIdentity>& savedApp() const override { return savedApp_; }

private:
    Workspace& workspace_;
    std::optional<std::string> ownAppId_;
    std::optional<AppIdentity> savedApp_;
};

}  // namespace parlovo
