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

// base64url of {"sub":"12345678-abcd-ef","email":"ada@example.com"}
const std::string kToken =
    "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3OC1hYmNkLWVmIiwiZW1haWwiOiJhZGFAZXhhbXBsZS5jb20ifQ.sig";
const std::string kSession = "access_token=" + kToken + "&refresh_token=r1&expires_in=3600&token_type=bearer";

struct FakeLoginWindow : LoginWindow {
    explicit FakeLoginWindow(std::vector<std::string>& log) : log_(log) {}
    void setDelegate(LoginWindowControllerDelegate*) override {}
    void showWindow() override { log_.push_back("login.show"); }
    void close() override { log_.push_back("login.close"); }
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
        s.sessionFromOAuthFragment = [this](const std::string& f) { return auth.sessionFromOAuthFragment(f); };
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
        state = coordinator->browserSignInDidStart();
    }
    // What the callback page hands back for the pending sign-in.
    std::string callback() const { return "parlovo://auth#" + kSession + "&state=" + state; }

    test::LogCapture log;
    std::shared_ptr<test::VirtualClock> clock = std::make_shared<test::VirtualClock>();
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<test::FakeHotkeyManager> hotkeys = std::make_shared<test::FakeHotkeyManager>();
    std::shared_ptr<test::FakeDeepgramWebSocket> connection = std::make_shared<test::FakeDeepgramWebSocket>();
    AuthManager auth{std::make_shared<test::FakeHttpClient>(), "https://auth.example.com", "anon",
                     "https://example.com/cb"};
    std::unique_ptr<SignInCoordinator> coordinator;
    std::vector<std::string> events;
    bool loggedIn = false;
    bool finished = false;
    std::string state;
};

class SignInCoordinatorTest : public ::testing::Test, public Harness {};

TEST_F(SignInCoordinatorTest, PasswordSignInSavesFirstThenWiresOnceAndShowsOnboarding) {
    AuthSession session;
    session.email = "ada@example.com";
    coordinator->loginWindowDidAuthenticate(session);

    EXPECT_EQ(events, (std::vector<std::string>{"save ada@example.com", "finishLaunching", "onboarding"}));
    EXPECT_TRUE(connection->useProxy);
    EXPECT_EQ(connection->language, "de");
    EXPECT_TRUE(log.contains("Signed in as ada@example.com"));
}

// The menu is rebuilt after the new sign-in, so it names the account at once.
TEST_F(SignInCoordinatorTest, SignOutThenSignInRestartsTheHotkeysWithoutWiringAgain) {
    finished = true;
    loggedIn = true;
    defaults->setBool("hasSeenOnboarding", true);
    coordinator->signOut();
    AuthSession session;
    session.email = "ada@example.com";
    coordinator->loginWindowDidAuthenticate(session);

    EXPECT_EQ(events,
              (std::vector<std::string>{"clear", "rebuildMenu", "login.show", "save ada@example.com", "rebuildMenu"}));
    EXPECT_EQ(hotkeys->calls(), (std::vector<std::string>{"stop", "stop", "start"}));
    EXPECT_TRUE(log.contains("Signed out"));
}

TEST_F(SignInCoordinatorTest, BrowserCallbackSignsInOnceAndClosesTheSignInWindow) {
    startBrowserSignIn();
    const std::string kCallback = callback();
    coordinator->openURLs({kCallback, kCallback});

    EXPECT_EQ(events, (std::vector<std::string>{"login.show", "save ada@example.com", "login.close", "finishLaunching",
                                                "onboarding"}));
    auto lines = log.lines();
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Received URL: " + std::to_string(kCallback.size()),
                         "OAuth fragment received (" + std::to_string(kCallback.size() - 15) + " chars)",
                         "OAuth session created \xE2\x80\x94 userId: 12345678..., email: ada@example.com",
                         "Signed in via Google as ada@example.com",
                         "Received URL: " + std::to_string(kCallback.size()),
                         "OAuth callback ignored (already handled)",
                     }));
}

TEST_F(SignInCoordinatorTest, CallbackAddressForms) {
    struct Case {
        std::string url;  // "STATE" stands for the pending sign-in's state
        bool signsIn;
    };
    const Case cases[] = {
        {"parlovo://auth?" + kSession + "&state=STATE", true},   // query instead of fragment
        {"parlovo://auth#state=STATE&" + kSession, true},        // state anywhere
        {"Parlovo://auth#" + kSession + "&state=STATE", false},  // scheme differs in case
        {"https://auth#" + kSession + "&state=STATE", false},   {"parlovo://auth", false}, {"parlovo://auth#", false},
    };
    for (const auto& c : cases) {
        Harness fresh;
        fresh.startBrowserSignIn();
        std::string url = c.url;
        if (auto at = url.find("STATE"); at != std::string::npos) url.replace(at, 5, fresh.state);
        fresh.coordinator->openURLs({url});
        EXPECT_EQ(fresh.loggedIn, c.signsIn) << url;
    }
}

// A page visited while the user signs in cannot slip its own account in: without the
// state of this program's request the callback is ignored, and the user's own still works.
TEST_F(SignInCoordinatorTest, CallbacksWithoutTheRightStateAreIgnored) {
    startBrowserSignIn();
    ASSERT_GE(state.size(), 32u);  // at least 128 bits
    std::string flipped = state;
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    for (const std::string& url : {
             "parlovo://auth#" + kSession,                                   // none
             "parlovo://auth#" + kSession + "&state=",                       // empty
             "parlovo://auth#" + kSession + "&state=" + flipped,             // one digit off
             "parlovo://auth#" + kSession + "&state=" + state.substr(1),     // a prefix
             "parlovo://auth#" + kSession + "&state=" + state + "0",         // longer
             "parlovo://auth#" + kSession + "&state=" + state + "&state=x",  // replaced by a later one
         }) {
        coordinator->openURLs({url});
        EXPECT_FALSE(loggedIn) << url;
    }
    EXPECT_TRUE(log.contains("OAuth callback ignored (state does not match the pending sign-in)"));
    EXPECT_FALSE(coordinator->oauthHandled());

    coordinator->openURLs({callback()});
    EXPECT_TRUE(loggedIn);
}

TEST_F(SignInCoordinatorTest, AReplayedCallbackIsIgnoredEvenAfterASignOut) {
    startBrowserSignIn();
    const std::string first = callback();
    coordinator->openURLs({first});
    ASSERT_TRUE(loggedIn);
    coordinator->signOut();
    events.clear();

    coordinator->openURLs({first});  // the browser history replays the old address
    EXPECT_FALSE(loggedIn);

    startBrowserSignIn();  // a new sign-in has a new state: the old address still does nothing
    EXPECT_NE(callback(), first);
    coordinator->openURLs({first});
    EXPECT_FALSE(loggedIn);
    EXPECT_EQ(events, (std::vector<std::string>{"login.show"}));
}

TEST_F(SignInCoordinatorTest, AParseErrorLeavesTheNextCallbackAccepted) {
    startBrowserSignIn();
    coordinator->openURLs({"parlovo://auth#access_token=" + kToken + "&refresh_token=r1&state=" + state});
    EXPECT_FALSE(loggedIn);
    EXPECT_FALSE(coordinator->oauthHandled());
    EXPECT_TRUE(log.contains("OAuth token parse error: Invalid response from server"));

    coordinator->openURLs({callback()});
    EXPECT_TRUE(loggedIn);
}

TEST_F(SignInCoordinatorTest, CallbacksNobodyAskedForAreIgnored) {
    coordinator->openURLs({"parlovo://auth#" + kSession});  // no browser sign-in started here
    EXPECT_FALSE(loggedIn);

    startBrowserSignIn();
    clock->advance(SignInCoordinator::kPendingSignInSeconds + Seconds{1});  // pending too long ago
    coordinator->openURLs({callback()});
    EXPECT_FALSE(loggedIn);
    EXPECT_TRUE(log.contains("OAuth callback ignored (no sign-in pending)"));
    EXPECT_FALSE(coordinator->oauthHandled());
}

TEST_F(SignInCoordinatorTest, EmptyEmailIsPending) {
    // base64url of {"sub":"u"}
    startBrowserSignIn();
    coordinator->openURLs(
        {"parlovo://cb#access_token=x.eyJzdWIiOiJ1In0.s&refresh_token=r&expires_in=60&state=" + state});
    EXPECT_TRUE(log.contains("Signed in via Google as (email pending)"));
}

}  // namespace
}  // namespace parlovo
