#pragma once
// Moving between signed-out and signed-in: the password sign-in from the sign-in window, the
// browser sign-in that comes back as a "parlovo:" address, and the sign-out. Main thread.
//
// A "parlovo:" address can be opened by anyone (a web page, another program), so a callback
// is accepted only while a browser sign-in started from our sign-in window is pending (for
// kPendingSignInSeconds), nobody is signed in, and the callback carries the random state
// value made for that sign-in (once); otherwise a page could sign the user into an account
// of its choosing, whose relay would then receive the user's speech.
//
// The callback carries a one-time code, which is exchanged for the session together with the
// code verifier held only in this process's memory: the address reaches us as a command line
// (xdg-open starts a second "parlovo"), which every local user can read. An address with
// tokens in it is refused.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/AuthSession.h"
#include "account/LoginWindow.h"
#include "app/SignInHandOff.h"
#include "app/StatusMenu.h"
#include "base/Duration.h"
#include "base/MainQueue.h"
#include "hotkeys/HotkeyManager.h"
#include "platform/UserDefaults.h"
#include "recognition/DeepgramWebSocket.h"

namespace parlovo {

class SignInCoordinator : public SignInHandOff, public LoginWindowControllerDelegate {
public:
    static constexpr Seconds kPendingSignInSeconds{15 * 60};
    static constexpr const char* kScheme = "parlovo";

    struct Services {
        std::shared_ptr<MainQueue> mainQueue;
        std::shared_ptr<UserDefaults> defaults;
        std::shared_ptr<HotkeyManager> hotkeyManager;
        std::shared_ptr<DeepgramWebSocket> deepgramWebSocket;
        std::function<void(const AuthSession&)> saveSession;
        std::function<void()> clearSession;
        std::function<bool()> isLoggedIn;
        // The session for a browser sign-in's code and verifier; the completion may run on
        // any thread.
        std::function<void(const std::string& code, const std::string& verifier,
                           std::function<void(AuthResult<AuthSession>)>)>
            exchangeCodeForSession;
        std::function<std::string()> currentLanguage;
        std::function<bool()> didFinishLaunching;
        std::function<void()> finishLaunching;
        std::function<void()> rebuildMenu;
        std::function<std::unique_ptr<LoginWindow>()> makeLoginWindow;
        std::function<void()> showOnboarding;  // creates and shows the onboarding window
    };
    explicit SignInCoordinator(Services services);

    // SignInHandOff
    void showLoginWindow() override;
    void showOnboardingIfNeeded() override;
    void signOut() override;

    // LoginWindowControllerDelegate
    void loginWindowDidAuthenticate(const AuthSession& session) override;

    // The sign-in window is opening the browser sign-in page: answers the state value
    // (256 random bits, hexadecimal) to put into its callback address and the code challenge
    // of a new verifier. A new start replaces an earlier one.
    struct BrowserSignIn {
        std::string state;
        std::string codeChallenge;
    };
    BrowserSignIn browserSignInDidStart();
    // Addresses handed to the program (its arguments, or a second start's).
    void openURLs(const std::vector<std::string>& urls);
    void handleOAuthCallback(const std::string& parameters);
    // The keyring came back with the session it could not give at the start (it is stored
    // already): the program goes on as a start signed in would, the sign-in window closed.
    void sessionRestored();

    bool oauthHandled() const { return oauthHandled_; }
    LoginWindow* loginWindow() const { return loginWindow_.get(); }

private:
    void enterSignedIn();
    bool browserSignInPending() const;
    void endBrowserSignIn();
    void codeExchangeDidFinish(const AuthResult<AuthSession>& result);

    Services s_;
    std::unique_ptr<LoginWindow> loginWindow_;
    bool oauthHandled_ = false;
    std::optional<Seconds> browserSignInStartedAt_;  // MainQueue time; none pending without
    std::string pendingState_;                       // empty: none pending
    std::string codeVerifier_;  // of the pending sign-in; never leaves this process but to the auth service
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace parlovo
