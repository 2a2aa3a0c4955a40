/*
 * Records the save and reactivate calls without touching any window. Neither call changes the
 * saved app: the test sets it, and savedApp() returns a reference, so later changes show through.
 */
#pragma once
#include "delivery/FrontmostAppTracker.h"
#include "fakes/CallJournal.h"

namespace parlovo::test {

class FakeFrontmostAppTracker : public FrontmostAppTracker, public RecordingFake {
public:
    explicit FakeFrontmostAppTracker(std::shared_ptr<CallJournal> journal = nullptr)
        : RecordingFake("tracker", std::move(journal)) {}
    void saveFrontmostApp() override { record("saveFrontmostApp"); }
    void reactivateSavedApp() override { record("reactivateSavedApp"); }
    const std::optional<AppIdentity>& savedApp() const override { return saved; }

    std::optional<AppIdentity> saved;  // what saveFrontmostApp remembers
};

}  // namespace parlovo::test
