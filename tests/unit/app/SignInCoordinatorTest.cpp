#include "app/SignInCoordinator.h"

#include <gtest/gtest.h>

#include "account/AuthManager.h"
#include "fakes/FakeDeepgramWebSocket.h"
#include "fakes/FakeHotkeyManager.h"
#include "fakes/FakeHttpClient.h"
#include "fakes/LogCapture.h"
#include "fakes/VirtualClock.h"
#include "platform/MemoryUserDefaults.h"

namespace parlovo {
namespace {

const std::string kSessionAnswer =
    R"({"access_token":"A","refresh_token":"R","expires_in":3600,"user":{"id":"12345678-abcd-ef","email":"ada@example.com"}})";

struct FakeLoginWindow : LoginWindow {
    explicit FakeLoginWindow(std::vector<std::string>& log) : log_(log) {}
    void setDelegate(LoginWindowControllerDelegate*) override {}
    void showWindow() override { log_.push_back("login.show"); }
    void close() override { log_.push_back("login.close"); }
    void browserSignInDidFail(const std::string& message) override { log_.push_back("login.failed " + message); }
    std::vector<std::string>& log_;
};

struct Harness {
    Harness() {
        SignInCoordinator::Services s;
        s.mainQueue = clock;
        s.defaults = defaults;
        s.hotkeyManager = hotkeys;
        s.deepgramWebSocket = connection;
        s.saveSession = [this](const AuthSession& session) {
            events.push_back("save " + session.email);
            loggedIn = true;
        };
        s.clearSession = [this] {
            events.push_back("clear");
            loggedIn = false;
        };
        s.isLoggedIn = [this] { return loggedIn; };
        s.exchangeCodeForSession = [this](const std::string& code, const std::string& verifier,
                                          std::function<void(AuthResult<AuthSession>)> completion) {
            exchanges.push_back(code + " " + verifier);
            auth.exchangeCodeForSession(code, verifier, std::move(completion));
        };
        s.currentLanguage = [] { return std::string("de"); };
        s.didFinishLaunching = [this] { return finished; };
        s.finishLaunching = [this] {
            events.push_back("finishLaunching");
            finished = true;
        };
        s.rebuildMenu = [this] { events.push_back("rebuildMenu"); };
        s.makeLoginWindow = [this] { return std::make_unique<FakeLoginWindow>(events); };
        s.showOnboarding = [this] { events.push_back("onboarding"); };
        coordinator = std::make_unique<SignInCoordinator>(s);
    }

    // The user pressed "Continue with Google" in the sign-in window.
    void startBrowserSignIn() {
        coordinator->showLoginWindow();
        request = coordinator->browserSignInDidStart();
        state = request.state;
    }
    // What the callback page hands back for the pending sign-in.
    std::string callback() const { return "parlovo://auth?code=c0de&state=" + state; }
    // The auth service answers the oldest code exchange; the answer reaches the main thread.
    void answerExchange(int status, const std::string& body) {
        http->respond(status, body);
        clock->runUntilIdle();
    }

    test::LogCapture log;
    std::shared_ptr<test::VirtualClock> clock = std::make_shared<test::VirtualClock>();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<test::FakeHotkeyManager> hotkeys = std::make_shared<test::FakeHotkeyManager>();
    std::shared_ptr<test::FakeDeepgramWebSocket> connection = std::make_shared<test::FakeDeepgramWebSocket>();
    std::shared_ptr<test::FakeHttpClient> http = std::make_shared<test::FakeHttpClient>();
    AuthManager auth{http, "https://auth.example.com", "anon", "https://example.com/cb"};
    std::unique_ptr<SignInCoordinator> coordinator;
    std::vector<std::string> events;
    std::vector<std::string> exchanges;  // "code verifier"
    bool loggedIn = false;
    bool finished = false;
    SignInCoordinator::BrowserSignIn request;
    std::string state;
};

class SignInCoordinatorTest : public ::testing::Test, public Harness {};

TEST_F(SignInCoordinatorTest, PasswordSignInSavesFirstThenWiresOnceAndShowsOnboarding) {
    AuthSession session;
    session.email = "ada@example.com";
    coordinator->loginWindowDidAuthenticate(session);

    // The window was never shown, so no login event appears. Onboarding comes last, and only
    // because hasSeenOnboarding is unset in the fresh defaults.
    EXPECT_EQ(events, (std::vector<std::string>{"save ada@example.com", "finishLaunching", "onboarding"}));
    EXPECT_TRUE(connection->useProxy);
    EXPECT_EQ(connection->language, "de");
    EXPECT_TRUE(log.contains("Signed in as ada@example.com"));
}

// The menu is rebuilt after the new sign-in, so it names the account at once.
TEST_F(SignInCoordinatorTest, SignOutThenSignInRestartsTheHotkeysWithoutWiringAgain) {
    finished = true;
    loggedIn = true;
    // Without this the second sign-in would also add an onboarding event.
    defaults->setBool("hasSeenOnboarding", true);
    coordinator->signOut();
    AuthSession session;
    session.email = "ada@example.com";
    coordinator->loginWindowDidAuthenticate(session);

    // No finishLaunching appears because launching counted as finished from the start; the second
    // rebuildMenu takes its place.
    EXPECT_EQ(events,
              (std::vector<std::string>{"clear", "rebuildMenu", "login.show", "save ada@example.com", "rebuildMenu"}));
    EXPECT_EQ(hotkeys->calls(), (std::vector<std::string>{"stop", "stop", "start"}));
    EXPECT_TRUE(log.contains("Signed out"));
}

// The keyring came back with the stored session while the sign-in window was open (a browser
// sign-in begun in it): the window closes and the launch finishes as a signed-in start's; the
// browser's callback that follows finds nothing pending.
TEST_F(SignInCoordinatorTest, ARestoredSessionClosesTheSignInWindowAndFinishesTheLaunch) {
    startBrowserSignIn();
    loggedIn = true;  // SessionManager took the stored session before saying so

    coordinator->sessionRestored();
    coordinator->openURLs({callback()});

    EXPECT_EQ(events, (std::vector<std::string>{"login.show", "login.close", "finishLaunching", "onboarding"}));
    EXPECT_TRUE(connection->useProxy);
    EXPECT_TRUE(exchanges.empty());
    EXPECT_TRUE(log.contains("OAuth callback ignored (no sign-in pending)"));
}

TEST_F(SignInCoordinatorTest, BrowserCallbackExchangesItsCodeOnceAndClosesTheSignInWindow) {
    startBrowserSignIn();
    const std::string kCallback = callback();
    coordinator->openURLs({kCallback, kCallback});
    answerExchange(200, kSessionAnswer);

    EXPECT_EQ(events, (std::vector<std::string>{"login.show", "save ada@example.com", "login.close", "finishLaunching",
                                                "onboarding"}));
    auto lines = log.lines();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Received URL: " + std::to_string(kCallback.size()),
                         "OAuth fragment received (" + std::to_string(kCallback.size() - 15) + " chars)",
                         "Received URL: " + std::to_string(kCallback.size()),
                         "OAuth callback ignored (already handled)",
                         "OAuth session created \xE2\x80\x94 userId: 12345678..., email: ada@example.com",
                         "Signed in via Google as ada@example.com",
                     }));
}

// The code is worthless without the verifier, which only this process holds: what went to
// the browser is its challenge, and the exchange sends the verifier behind that challenge.
TEST_F(SignInCoordinatorTest, TheExchangeSendsTheVerifierBehindTheChallengeGivenToTheBrowser) {
    startBrowserSignIn();
    coordinator->openURLs({callback()});

    ASSERT_EQ(exchanges.size(), 1u);
    const std::string verifier = exchanges[0].substr(exchanges[0].find(' ') + 1);
    EXPECT_EQ(exchanges[0], "c0de " + verifier);
    EXPECT_GE(verifier.size(), 43u);
    EXPECT_LE(verifier.size(), 128u);
    EXPECT_EQ(AuthManager::pkceCodeChallenge(verifier), request.codeChallenge);
    EXPECT_EQ(request.codeChallenge.find(verifier), std::string::npos);
    EXPECT_NE(request.state, verifier);

    startBrowserSignIn();  // a new start, a new verifier
    coordinator->openURLs({callback()});
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_NE(exchanges[1], exchanges[0]);
}

TEST_F(SignInCoordinatorTest, CallbackAddressForms) {
    struct Case {
        std::string url;  // "STATE" stands for the pending sign-in's state
        bool exchanges;
    };
    const Case cases[] = {
        {"parlovo://auth#code=c&state=STATE", true},   // fragment instead of query
        {"parlovo://auth?state=STATE&code=c", true},   // state anywhere
        {"Parlovo://auth?code=c&state=STATE", false},  // scheme differs in case
        {"https://auth?code=c&state=STATE", false},   {"parlovo://auth", false}, {"parlovo://auth#", false},
        {"parlovo://auth?state=STATE", false},  // no code
    };
    for (const auto& c : cases) {
        Harness fresh;
        fresh.startBrowserSignIn();
        std::string url = c.url;
        if (auto at = url.find("STATE"); at != std::string::npos) url.replace(at, 5, fresh.state);
        fresh.coordinator->openURLs({url});
        EXPECT_EQ(fresh.exchanges.size(), c.exchanges ? 1u : 0u) << url;
    }
}

// The callback reaches us as a second program's command line, readable by every local user:
// an address with tokens in it is refused whatever its state, and says so in the log.
TEST_F(SignInCoordinatorTest, AnAddressCarryingTokensIsRefused) {
    startBrowserSignIn();
    for (const std::string parameters : {"access_token=A&refresh_token=R&expires_in=3600&token_type=bearer",
                                         "code=c&refresh_token=R", "access_token=A&expires_in=60"}) {
        for (const std::string& url :
             {"parlovo://auth#" + parameters + "&state=" + state, "parlovo://auth?" + parameters + "&state=" + state}) {
            coordinator->openURLs({url});
            EXPECT_FALSE(loggedIn) << url;
        }
    }
    EXPECT_TRUE(exchanges.empty());
    EXPECT_TRUE(log.contains("OAuth callback refused (it carries tokens; only a sign-in code is accepted)"));

    coordinator->openURLs({callback()});  // the user's own sign-in still goes through
    answerExchange(200, kSessionAnswer);
    EXPECT_TRUE(loggedIn);
}

// The auth service's error redirect ends the wait: the sign-in window shows its description,
// and nothing is pending any more.
TEST_F(SignInCoordinatorTest, TheErrorRedirectEndsThePendingSignInAndShowsItsDescription) {
    const struct {
        std::string parameters, shown, logged;
    } cases[] = {
        {"error=access_denied&error_code=provider_email_needs_verification&error_description=Unverified+email+with+"
         "google.",
         "Unverified email with google.",
         "OAuth sign-in failed: provider_email_needs_verification \xE2\x80\x94 Unverified email with google."},
        {"error=access_denied", "Sign-in failed in the browser (access_denied)", "OAuth sign-in failed: access_denied"},
        {"error_description=" + std::string(300, 'x'), std::string(200, 'x') + "\xE2\x80\xA6", ""},
    };
    for (const auto& c : cases) {
        Harness fresh;
        fresh.startBrowserSignIn();
        fresh.coordinator->openURLs({"parlovo://auth?" + c.parameters + "&state=" + fresh.state});
        EXPECT_EQ(fresh.events, (std::vector<std::string>{"login.show", "login.failed " + c.shown})) << c.parameters;
        if (!c.logged.empty()) {
            EXPECT_TRUE(fresh.log.contains(c.logged)) << c.parameters;
        }
        EXPECT_FALSE(fresh.log.contains("OAuth token parse error")) << c.parameters;

        fresh.coordinator->openURLs({fresh.callback()});  // nothing is pending any more
        EXPECT_TRUE(fresh.exchanges.empty()) << c.parameters;
        EXPECT_TRUE(fresh.log.contains("OAuth callback ignored (no sign-in pending)")) << c.parameters;
    }
}

// Only the program's own sign-in can be ended: an error address without its state is ignored.
TEST_F(SignInCoordinatorTest, AnErrorAddressWithoutTheStateCancelsNothing) {
    startBrowserSignIn();
    coordinator->openURLs({"parlovo://auth?error=access_denied&error_description=Nope"});
    coordinator->openURLs({"parlovo://auth?error=access_denied&error_description=Nope&state=" + state + "0"});
    EXPECT_EQ(events, (std::vector<std::string>{"login.show"}));

    coordinator->openURLs({callback()});
    answerExchange(200, kSessionAnswer);
    EXPECT_TRUE(loggedIn);
}

// A refused exchange (the code expired or was spent) ends the sign-in with the service's
// reason in the window; a new "Continue with Google" starts afresh.
TEST_F(SignInCoordinatorTest, ARefusedExchangeEndsTheSignInAndANewStartWorks) {
    startBrowserSignIn();
    coordinator->openURLs({callback()});
    answerExchange(
        404,
        R"({"code":404,"error_code":"flow_state_not_found","msg":"invalid flow state, no valid flow state found"})");

    EXPECT_FALSE(loggedIn);
    EXPECT_FALSE(coordinator->oauthHandled());
    EXPECT_EQ(events.back(), "login.failed invalid flow state, no valid flow state found");
    EXPECT_TRUE(log.contains("OAuth code exchange failed: invalid flow state, no valid flow state found"));

    startBrowserSignIn();
    coordinator->openURLs({callback()});
    answerExchange(200, kSessionAnswer);
    EXPECT_TRUE(loggedIn);
}

// An exchange still running when the user starts over is dropped: only the new one counts.
TEST_F(SignInCoordinatorTest, AnExchangeOvertakenByANewStartIsDropped) {
    startBrowserSignIn();
    coordinator->openURLs({callback()});
    startBrowserSignIn();
    answerExchange(200, kSessionAnswer);  // the first exchange's answer
    EXPECT_FALSE(loggedIn);

    coordinator->openURLs({callback()});
    answerExchange(200, kSessionAnswer);
    EXPECT_TRUE(loggedIn);
}

TEST_F(SignInCoordinatorTest, AnAnswerAfterTheCoordinatorIsGoneDoesNothing) {
    startBrowserSignIn();
    coordinator->openURLs({callback()});
    coordinator.reset();
    answerExchange(200, kSessionAnswer);
    EXPECT_FALSE(loggedIn);
}

// A page visited while the user signs in cannot slip its own account in: without the
// state of this program's request the callback is ignored, and the user's own still works.
TEST_F(SignInCoordinatorTest, CallbacksWithoutTheRightStateAreIgnored) {
    startBrowserSignIn();
    ASSERT_GE(state.size(), 32u);  // at least 128 bits
    std::string flipped = state;
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    for (const std::string& url : {
             std::string("parlovo://auth?code=c"),                 // none
             std::string("parlovo://auth?code=c&state="),          // empty
             "parlovo://auth?code=c&state=" + flipped,             // one digit off
             "parlovo://auth?code=c&state=" + state.substr(1),     // a prefix
             "parlovo://auth?code=c&state=" + state + "0",         // longer
             "parlovo://auth?code=c&state=" + state + "&state=x",  // replaced by a later one
         }) {
        coordinator->openURLs({url});
    }
    EXPECT_TRUE(exchanges.empty());
    EXPECT_TRUE(log.contains("OAuth callback ignored (state does not match the pending sign-in)"));
    EXPECT_FALSE(coordinator->oauthHandled());

    coordinator->openURLs({callback()});
    answerExchange(200, kSessionAnswer);
    EXPECT_TRUE(loggedIn);
}

TEST_F(SignInCoordinatorTest, AReplayedCallbackIsIgnoredEvenAfterASignOut) {
    startBrowserSignIn();
    const std::string first = callback();
    coordinator->openURLs({first});
    answerExchange(200, kSessionAnswer);
    ASSERT_TRUE(loggedIn);
    coordinator->signOut();
    events.clear();

    coordinator->openURLs({first});  // the browser history replays the old address
    startBrowserSignIn();            // a new sign-in has a new state: the old address still does nothing
    EXPECT_NE(callback(), first);
    coordinator->openURLs({first});
    EXPECT_EQ(exchanges.size(), 1u);
    EXPECT_FALSE(loggedIn);
    EXPECT_EQ(events, (std::vector<std::string>{"login.show"}));
}

TEST_F(SignInCoordinatorTest, CallbacksNobodyAskedForAreIgnored) {
    coordinator->openURLs({"parlovo://auth?code=c"});  // no browser sign-in started here

    startBrowserSignIn();
    clock->advance(SignInCoordinator::kPendingSignInSeconds + Seconds{1});  // pending too long ago
    coordinator->openURLs({callback()});
    EXPECT_TRUE(exchanges.empty());
    EXPECT_TRUE(log.contains("OAuth callback ignored (no sign-in pending)"));
    EXPECT_FALSE(coordinator->oauthHandled());
}

TEST_F(SignInCoordinatorTest, EmptyEmailIsPending) {
    startBrowserSignIn();
    coordinator->openURLs({callback()});
    answerExchange(200, R"({"access_token":"A","refresh_token":"R","expires_in":60,"user":{"id":"u"}})");
    EXPECT_TRUE(log.contains("Signed in via Google as (email pending)"));
}

}  // namespace
}  // namespace parlovo
