#include "app/SignInCoordinator.h"

#include "account/AuthManager.h"
#include "base/DiagnosticLog.h"
#include "base/GraphemeText.h"
#include "base/Names.h"
#include "base/SecureRandom.h"

namespace parlovo {

namespace {

std::string lengthText(const std::string& s) { return std::to_string(graphemeCount(s)); }

std::string firstCharacters(const std::string& s, std::size_t n) { return truncateGraphemes(s, n, ""); }

// Takes the same time whatever the first differing character: the comparison tells a local
// prober nothing about the value.
bool sameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

SignInCoordinator::SignInCoordinator(Services services) : s_(std::move(services)) {}

void SignInCoordinator::showLoginWindow() {
    loginWindow_ = s_.makeLoginWindow();
    if (!loginWindow_) return;
    loginWindow_->setDelegate(this);
    loginWindow_->showWindow();
}

void SignInCoordinator::showOnboardingIfNeeded() {
    if (s_.defaults->getBool(names::kSeenOnboardingKey).value_or(false)) return;
    if (s_.showOnboarding) s_.showOnboarding();
}

void SignInCoordinator::enterSignedIn() {
    s_.deepgramWebSocket->setUseProxy(true);
    s_.deepgramWebSocket->setLanguage(s_.currentLanguage());
    if (s_.didFinishLaunching()) {
        // After a sign-out the monitors are stopped; stopping first keeps a second set of
        // monitors from ever being installed, whatever path led here.
        s_.hotkeyManager->stop();
        s_.hotkeyManager->start();
        // The menu still shows the signed-out state (no account line).
        if (s_.rebuildMenu) s_.rebuildMenu();
    } else {
        s_.finishLaunching();
    }
    showOnboardingIfNeeded();
}

void SignInCoordinator::loginWindowDidAuthenticate(const AuthSession& session) {
    s_.saveSession(session);  // first: the window's close checks for a stored session
    endBrowserSignIn();
    enterSignedIn();
    v2log("Signed in as " + session.email);
}

SignInCoordinator::BrowserSignIn SignInCoordinator::browserSignInDidStart() {
    browserSignInStartedAt_ = s_.mainQueue->now();
    pendingState_ = secureRandomHex(32);
    codeVerifier_ = secureRandomHex(32);  // 64 characters of the verifier's alphabet
    oauthHandled_ = false;                // an exchange still running for an earlier start is dropped
    return {pendingState_, AuthManager::pkceCodeChallenge(codeVerifier_)};
}

void SignInCoordinator::endBrowserSignIn() {
    browserSignInStartedAt_.reset();
    pendingState_.clear();
    codeVerifier_.clear();
}

bool SignInCoordinator::browserSignInPending() const {
    return browserSignInStartedAt_ && !pendingState_.empty() &&
           s_.mainQueue->now() - *browserSignInStartedAt_ <= kPendingSignInSeconds;
}

void SignInCoordinator::openURLs(const std::vector<std::string>& urls) {
    for (const auto& url : urls) {
        v2log("Received URL: " + lengthText(url));
        auto colon = url.find(':');
        if (colon == std::string::npos || url.compare(0, colon, kScheme) != 0 || colon != std::string(kScheme).size())
            continue;
        auto hash = url.find('#');
        if (hash != std::string::npos && hash + 1 < url.size()) {
            handleOAuthCallback(url.substr(hash + 1));
            continue;
        }
        auto question = url.find('?');
        if (question != std::string::npos) {
            std::string query =
                url.substr(question + 1, hash == std::string::npos ? std::string::npos : hash - question - 1);
            if (!query.empty()) handleOAuthCallback(query);
        }
    }
}

void SignInCoordinator::handleOAuthCallback(const std::string& parameters) {
    const auto callback = AuthManager::readOAuthCallback(parameters);
    if (callback.kind == AuthManager::OAuthCallback::Kind::tokens) {
        // Whatever the state says: the tokens have been on a command line by now.
        v2log("OAuth callback refused (it carries tokens; only a sign-in code is accepted)");
        return;
    }
    if (oauthHandled_) {
        v2log("OAuth callback ignored (already handled)");
        return;
    }
    if (!browserSignInPending() || s_.isLoggedIn()) {
        v2log("OAuth callback ignored (no sign-in pending)");
        return;
    }
    // A wrong or missing state does not end the pending sign-in: the page that sent it must
    // not be able to cancel the user's own.
    const auto state = AuthManager::callbackParameter(parameters, "state");
    if (!state || !sameSecret(*state, pendingState_)) {
        v2log("OAuth callback ignored (state does not match the pending sign-in)");
        return;
    }
    v2log("OAuth fragment received (" + lengthText(parameters) + " chars)");
    if (callback.kind == AuthManager::OAuthCallback::Kind::error) {
        // The auth service's error redirect (the user cancelled, the provider refused): the
        // sign-in is over, and the window says so.
        const std::string reason = callback.errorCode.empty() ? callback.error : callback.errorCode;
        v2log("OAuth sign-in failed: " + (reason.empty() ? std::string("unknown error") : reason) +
              (callback.errorDescription.empty() ? std::string() : " \xE2\x80\x94 " + callback.errorDescription));
        endBrowserSignIn();
        std::string message = truncateGraphemes(callback.errorDescription, 200, "\xE2\x80\xA6");
        if (message.empty())
            message = "Sign-in failed in the browser" + (reason.empty() ? std::string() : " (" + reason + ")");
        if (loginWindow_) loginWindow_->browserSignInDidFail(message);
        return;
    }
    if (callback.kind != AuthManager::OAuthCallback::Kind::code || callback.code.empty()) {
        v2log("OAuth token parse error: the callback carries no sign-in code");
        return;
    }
    oauthHandled_ = true;
    const std::string verifier = codeVerifier_;
    std::weak_ptr<int> alive = alive_;
    auto mainQueue = s_.mainQueue;
    s_.exchangeCodeForSession(callback.code, verifier,
                              [this, alive, mainQueue, verifier](AuthResult<AuthSession> result) {
                                  mainQueue->post([this, alive, verifier, result] {
                                      // Dropped when we are gone or a new sign-in began since.
                                      if (alive.expired() || !oauthHandled_ || verifier != codeVerifier_) return;
                                      codeExchangeDidFinish(result);
                                  });
                              });
}

void SignInCoordinator::codeExchangeDidFinish(const AuthResult<AuthSession>& result) {
    if (!result.ok()) {
        // The code is spent either way; a new sign-in starts from the window.
        oauthHandled_ = false;
        endBrowserSignIn();
        v2log("OAuth code exchange failed: " + result.errorDescription());
        if (loginWindow_) loginWindow_->browserSignInDidFail(result.errorDescription());
        return;
    }
    const AuthSession& session = result.value();
    v2log("OAuth session created \xE2\x80\x94 userId: " + firstCharacters(session.userId, 8) +
          "..., email: " + session.email);
    s_.saveSession(session);
    endBrowserSignIn();  // once: a replay of the callback finds nothing pending
    if (loginWindow_) loginWindow_->close();
    enterSignedIn();
    v2log("Signed in via Google as " + (session.email.empty() ? std::string("(email pending)") : session.email));
}

void SignInCoordinator::sessionRestored() {
    oauthHandled_ = false;
    endBrowserSignIn();  // a callback still to come finds nothing pending
    if (loginWindow_) loginWindow_->close();
    enterSignedIn();
}

void SignInCoordinator::signOut() {
    s_.clearSession();
    oauthHandled_ = false;
    endBrowserSignIn();
    s_.hotkeyManager->stop();
    if (s_.rebuildMenu) s_.rebuildMenu();
    showLoginWindow();
    v2log("Signed out");
}

}  // namespace parlovo
