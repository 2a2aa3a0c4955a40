/*
 * Checks what a launch sets up and what it holds back, depending on whether a session is stored.
 * The tests set loggedIn or a fake's answer, create the delegate, launch it and read the journal
 * and the log. Hotkeys and overlay belong to the wiring that a signed-in launch completes at once;
 * after a signed-out launch it waits for finishLaunching(), which is why some tests call that
 * directly.
 */
#include <gmock/gmock.h>

#include "unit/app/AppDelegateFixture.h"

namespace parlovo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Launch = AppDelegateFixture;

TEST_F(Launch, SignedOutShowsOnlyTheSignInWindow) {
    loggedIn = false;
    create();

    app->applicationDidFinishLaunching();
    clock->runUntilIdle();

    EXPECT_THAT(journal->calls(), ElementsAre("signIn.showLoginWindow"));
    // ElementsAre demands the exact list, so one extra line fails the test.
    EXPECT_THAT(log.lines(), ElementsAre("App launching — isLoggedIn: false"));
    EXPECT_FALSE(app->didFinishLaunching());
    // Without a delegate no gesture can reach the app before sign-in.
    EXPECT_EQ(hotkeys->delegate(), nullptr);
    EXPECT_EQ(overlaysMade, 0);
    // The updater starts even while signed out, so it does not depend on the wiring.
    EXPECT_TRUE(updater->started);
}

TEST_F(Launch, SignedInWiresEverythingOnceAndOffersOnboarding) {
    loggedIn = true;
    language = "fr";
    create();

    app->applicationDidFinishLaunching();
    clock->runUntilIdle();

    EXPECT_THAT(journal->calls(),
                ElementsAre("menu.setupStatusItem", "hotkeys.start", "signIn.showOnboardingIfNeeded"));
    EXPECT_THAT(log.lines(),
                ElementsAre("App launching — isLoggedIn: true", "Global event monitor active — hotkeys ready",
                            "Parlovo ready.", "  Double-tap Ctrl → start long recording (tap again to stop)",
                            "  Hold Right Alt → short recording (release to stop)",
                            "  Ctrl+Alt+V        → paste last transcript"));
    EXPECT_TRUE(ws->useProxy);
    // The fixture's default is "de", so "fr" shows the value came from currentLanguage.
    EXPECT_EQ(ws->language, "fr");
    EXPECT_EQ(ws->delegate(), app.get());
    EXPECT_EQ(hotkeys->delegate(), app.get());
    EXPECT_EQ(overlaysMade, 1);
    // The overlay is made at launch but stays hidden until a session shows it.
    EXPECT_FALSE(panel->visible);
    EXPECT_TRUE(app->didFinishLaunching());
}

TEST_F(Launch, SecondFinishLaunchingChangesNothingAndLogsNothing) {
    launchSignedIn();

    // launchSignedIn() emptied the journal and the log, so any wiring done twice would be visible
    // here.
    app->finishLaunching();

    EXPECT_THAT(journal->calls(), IsEmpty());
    EXPECT_THAT(log.lines(), IsEmpty());
    EXPECT_EQ(overlaysMade, 1);
}

TEST_F(Launch, SignInAfterASignedOutLaunchRunsTheWiring) {
    loggedIn = false;
    create();
    app->applicationDidFinishLaunching();
    log.clear();

    // loggedIn is still false: finishLaunching() does the wiring on the caller's word.
    app->finishLaunching();

    EXPECT_TRUE(app->didFinishLaunching());
    EXPECT_EQ(hotkeys->delegate(), app.get());
    EXPECT_TRUE(log.contains("Parlovo ready."));
}

TEST_F(Launch, HotkeyMonitorFailureIsLoggedAndTheLaunchGoesOn) {
    hotkeys->startSucceeds = false;
    create();

    app->applicationDidFinishLaunching();

    EXPECT_TRUE(log.contains("Failed to create global event monitor. Check Accessibility permission."));
    EXPECT_TRUE(log.contains("Parlovo ready."));
    EXPECT_TRUE(signIn->called("showOnboardingIfNeeded"));
}

TEST_F(Launch, AsksForTheAccessibilityPermissionOnlyWhenMissing) {
    struct Case {
        bool trusted;
        bool loggedInAtLaunch;
        bool expectPrompt;
    };
    // The last row is signed out and still expects the prompt, so the permission check must not
    // move into the signed-in wiring.
    for (const Case c : {Case{true, true, false}, Case{false, true, true}, Case{false, false, true}}) {
        // The prompt lambda can set this flag but not clear it, so every round has to.
        accessibilityPrompted = false;
        workspace->accessibilityTrusted = c.trusted;
        loggedIn = c.loggedInAtLaunch;
        create();

        app->applicationDidFinishLaunching();

        EXPECT_EQ(accessibilityPrompted, c.expectPrompt)
            << "trusted=" << c.trusted << " loggedIn=" << c.loggedInAtLaunch;
    }
}

TEST_F(Launch, OnlyFailedUpdateCyclesAreLogged) {
    launchSignedIn();
    struct Case {
        UpdateCheckResult result;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{false, "", std::nullopt}, {}},
        {{false, "", UpdateInfo{"9.9.9", "https://example.org/parlovo"}}, {}},
        {{true, "The feed could not be read.", std::nullopt}, {"Update cycle failed: The feed could not be read."}},
    };
    for (const auto& c : cases) {
        log.clear();

        // Calls what the launch registered with the updater. The second row carries a found update
        // and still expects no line.
        updater->callback(c.result);

        EXPECT_EQ(log.lines(), c.lines);
    }
}

}  // namespace
}  // namespace parlovo::test
