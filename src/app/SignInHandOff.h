#pragma once
// Moving between signed-out and signed-in, as the launch and the session need it. Main thread.
namespace parlovo {

class SignInHandOff {
public:
    virtual ~SignInHandOff() = default;
    // Shows a new sign-in window (closing it while signed out quits the application).
    virtual void showLoginWindow() = 0;
    // Shows the onboarding window unless "hasSeenOnboarding" is true.
    virtual void showOnboardingIfNeeded() = 0;
    // Clears the stored session, stops the hotkeys, rebuilds the menu, shows the sign-in
    // window and logs "Signed out". A running session is not interrupted.
    virtual void signOut() = 0;
};

}  // namespace parlovo
