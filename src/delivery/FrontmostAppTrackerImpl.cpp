/*
 * Holds one remembered application between the two calls: saving replaces or keeps it, and
 * reactivating passes it to the workspace without clearing it.
 */
#include "delivery/FrontmostAppTrackerImpl.h"

#include "base/DiagnosticLog.h"

namespace parlovo {

FrontmostAppTrackerImpl::FrontmostAppTrackerImpl(Workspace& workspace, std::optional<std::string> ownAppId)
    : workspace_(workspace), ownAppId_(std::move(ownAppId)) {}

void FrontmostAppTrackerImpl::saveFrontmostApp() {
    auto current = workspace_.frontmostApplication();
    std::optional<std::string> currentId;
    if (current && !current->bundleId.empty()) currentId = current->bundleId;
    // Equal ids, two absent ones included, keep the earlier application; when our own id is known,
    // finding no frontmost application clears it.
    if (currentId != ownAppId_) savedApp_ = current;
    std::string name = savedApp_ ? savedApp_->name : "nil";
    std::string id = savedApp_ && !savedApp_->bundleId.empty() ? savedApp_->bundleId : "?";
    v2log("FrontmostAppTracker: saved " + name + " (" + id + ")");
}

void FrontmostAppTrackerImpl::reactivateSavedApp() {
    if (savedApp_) workspace_.activate(*savedApp_);
}

}  // namespace parlovo
