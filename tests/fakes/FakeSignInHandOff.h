/*
 * Logs requests for the login window, onboarding and sign-out without opening anything or changing
 * any state; "IfNeeded" is not evaluated, so each request is recorded.
 */
#pragma once
#include "app/SignInHandOff.h"
#include "fakes/CallJournal.h"

namespace parlovo::test {

class FakeSignInHandOff : public SignInHandOff, public RecordingFake {
public:
    explicit FakeSignInHandOff(std::shared_ptr<CallJournal> journal = nullptr)
        : RecordingFake("signIn", std::move(journal)) {}
    void showLoginWindow() override { record("showLoginWindow"); }
    void showOnboardingIfNeeded() override { record("showOnboardingIfNeeded"); }
    void signOut() override { record("signOut"); }
};

}  // namespace parlovo::test
