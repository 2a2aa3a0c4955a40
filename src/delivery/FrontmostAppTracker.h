#pragma once
// Remembers the frontmost application at the start of a session and brings it back.
// Main thread.
namespace parlovo {

class FrontmostAppTracker {
public:
    virtual ~FrontmostAppTracker() = default;
    virtual void saveFrontmostApp() = 0;
    // Nothing when none is remembered.
    virtual void reactivateSavedApp() = 0;
};

}  // namespace parlovo
