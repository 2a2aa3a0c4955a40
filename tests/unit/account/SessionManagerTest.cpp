// SessionManager over an in-memory keyring and a scripted auth service.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/SessionManager.h"
#include "fakes/FakeCredentialStore.h"
#include "fakes/FakeHttpClient.h"
#include "fakes/LogCapture.h"
#include "fakes/VirtualClock.h"

namespace parlovo {
namespace {

using test::FakeCredentialStore;
using test::FakeHttpClient;
using Call = FakeCredentialStore::Call;

// Tests plant and inspect keyring items under this name, so it has to equal the service name
// SessionManager itself uses; with another one the planted items would not be found.
constexpr const char* kService = "com.parlovo.app.auth";
// Literal expiries in the tests relate to this value: "1700003600.5" is 3600.5 seconds after the
// start.
constexpr double kStart = 1700000000;  // wall-clock seconds at the virtual clock's start

// Holds the fakes that every SessionManager of a test is built on. A test may replace store or
// http in mid-test; make() hands over whichever are current, so a loop gets a fresh keyring or
// request list by assigning new ones before it calls make().
class SessionManagerTest : public ::testing::Test {
protected:
    test::LogCapture log;
    test::VirtualClock clock;
    // Built from clock, and members are initialised in declaration order, so clock must stay above
    // this line.
    std::shared_ptr<test::VirtualWorkerPool> pool = std::make_shared<test::VirtualWorkerPool>(clock);
    std::shared_ptr<FakeCredentialStore> store = std::make_shared<FakeCredentialStore>();
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();

    // The lambda reads the virtual clock on each call, so wall time moves with it: 10 virtual
    // seconds after the start it gives 1700000010. It captures this and must not outlive the
    // fixture.
    WallClock wallClock() {
        return [this] { return wallTimeFromSeconds(kStart + clock.now().count()); };
    }
    // The same instant as wallClock() gives, as plain seconds, so that a test can write an expiry
    // as now() + 10.
    double now() { return kStart + clock.now().count(); }
    // Each call builds a separate manager and AuthManager over the current fakes. Two managers on
    // one store share only the keyring, which is how the tests play a restart or a second process.
    // The first address given here is what saveSession later stores as auth_service.
    std::unique_ptr<SessionManager> make() {
        auto auth = std::make_shared<AuthManager>(http, "https://auth.test", "anon", "https://cb.test/auth/callback/",
                                                  wallClock());
        return std::make_unique<SessionManager>(SessionManager::Services{store, auth, wallClock(), pool});
    }
    AuthSession session(const std::string& suffix, double expiresAt) {
        AuthSession s;
        s.accessToken = "access-" + suffix;
        s.refreshToken = "refresh-" + suffix;
        s.expiresIn = 3600;
        s.expiresAt = wallTimeFromSeconds(expiresAt);
        s.userId = "user-" + suffix;
        s.email = suffix + "@example.com";
        return s;
    }
    // Answers a refresh with the same naming as session(), so refreshAnswer("new") leads to
    // access-new. It carries expires_in but no absolute expiry, which leaves the manager to work
    // that out from its clock.
    static std::string refreshAnswer(const std::string& suffix) {
        return R"({"access_token":"access-)" + suffix + R"(","refresh_token":"refresh-)" + suffix +
               R"(","expires_in":3600,"user":{"id":"user-)" + suffix + R"(","email":")" + suffix + R"(@example.com"}})";
    }
    // Asks for a token and runs the virtual clock; the answer, or nullopt while pending.
    struct Answer {
        // Both fields stay empty while the request is pending; the callback in ask() then fills
        // exactly one of them.
        std::optional<std::string> token;
        std::optional<std::string> error;
    };
    // The callback holds the Answer by shared_ptr, so it can still fill it after ask() has
    // returned. That is how a test asks first, scripts the HTTP answer next and then looks at the
    // same object.
    std::shared_ptr<Answer> ask(SessionManager& sm) {
        auto a = std::make_shared<Answer>();
        sm.getValidToken([a](Result<std::string> r) {
            if (r.ok())
                a->token = r.value();
            else
                a->error = r.error();
        });
        // Drains the queued work. If a refresh is needed, its request is now recorded in http and
        // waits for respond() or failTransport().
        clock.runUntilIdle();
        return a;
    }
};

// The items are planted before make() because the constructor does the reading. No auth_service
// item is stored, and the session still counts as signed in.
TEST_F(SessionManagerTest, ConstructionReadsTheFiveItems) {
    store->put(kService, "access_token", "A");
    store->put(kService, "refresh_token", "R");
    store->put(kService, "expires_at", "1700003600.5");
    store->put(kService, "user_id", "u-1");
    store->put(kService, "email", "a@b.c");

    auto sm = make();

    EXPECT_TRUE(sm->isLoggedIn());
    EXPECT_EQ(sm->accessToken(), "A");
    EXPECT_EQ(sm->refreshToken(), "R");
    EXPECT_EQ(sm->userId(), "u-1");
    EXPECT_EQ(sm->email(), "a@b.c");
    // Ends the test here if the expiry is absent, since the next line dereferences it.
    ASSERT_TRUE(sm->expiresAt());
    EXPECT_DOUBLE_EQ(secondsSince1970(*sm->expiresAt()), 1700003600.5);
}

// The missing refresh token is what leaves the user signed out. Email, user id and expiry are not
// required for that: the 300-second test further down gets its token without the first two and, in
// one case, without an expiry.
TEST_F(SessionManagerTest, MissingOrUnreadableItemsAreAbsent) {
    store->put(kService, "access_token", "A");
    // 0xC3 announces a two-byte UTF-8 sequence, but the text ends there.
    store->put(kService, "email", "bad \xC3");       // not UTF-8
    store->put(kService, "expires_at", "tomorrow");  // not a number

    auto sm = make();
    auto answer = ask(*sm);

    EXPECT_FALSE(sm->isLoggedIn());
    EXPECT_EQ(sm->email(), std::nullopt);
    EXPECT_EQ(sm->expiresAt(), std::nullopt);
    EXPECT_EQ(answer->error, "Not logged in");
}

// The expiry is kept as text, so writing and reading it back must give the identical double. 0.1 +
// 0.2 shows why the digits cannot be cut to a fixed short length: it needs all 17 significant
// digits, and "0.3" would read back as a different number.
TEST_F(SessionManagerTest, ExpiryTextIsShortestRoundTripDecimalWithPointZeroForWholeSeconds) {
    const struct {
        double seconds;
        std::string text;
    } cases[] = {
        {1700000000.0, "1700000000.0"},
        {1700000000.25, "1700000000.25"},
        {1700003600.123456, "1700003600.123456"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0, "0.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SessionManager::formatExpiresAt(wallTimeFromSeconds(c.seconds)), c.text);
        auto back = SessionManager::parseExpiresAt(c.text);
        ASSERT_TRUE(back) << c.text;
        EXPECT_EQ(secondsSince1970(*back), c.seconds) << c.text;  // exact, not approximately
    }
    // The whole text has to be a finite number: trailing letters, a blank on either side, a
    // decimal comma and a second sign after the plus each make the result absent, not a partly
    // parsed value.
    for (const std::string bad : {"", "abc", "12abc", " 12", "12 ", "nan", "inf", "+-1", "1,5"})
        EXPECT_EQ(SessionManager::parseExpiresAt(bad), std::nullopt) << bad;
    // Reading accepts more forms than the table above contains: one leading plus and an exponent
    // are fine, here 1500000000 seconds.
    EXPECT_TRUE(SessionManager::parseExpiresAt("+1.5e9"));
}

// Besides the five session items a sixth, auth_service, is written last. It records which service
// the tokens belong to, and later tests depend on it.
TEST_F(SessionManagerTest, SaveSessionWritesTheFiveItemsInOrderAndANewInstanceReadsThem) {
    auto sm = make();
    // Drops the reads made by the first constructor, so the list compared below starts with the
    // writes.
    store->clearCalls();

    sm->saveSession(session("1", 1700003600.25));
    // A second manager on the same store plays the next launch; what it knows can only have come
    // from the keyring.
    auto next = make();

    // The complete call history: six writes by sm, then six reads by next. The reads take
    // expires_at after email, so their order is not that of the writes. Changing either order in
    // SessionManager breaks this comparison.
    EXPECT_EQ(store->calls(), (std::vector<Call>{{"add", kService, "access_token"},
                                                 {"add", kService, "refresh_token"},
                                                 {"add", kService, "expires_at"},
                                                 {"add", kService, "user_id"},
                                                 {"add", kService, "email"},
                                                 {"add", kService, "auth_service"},
                                                 {"read", kService, "access_token"},
                                                 {"read", kService, "refresh_token"},
                                                 {"read", kService, "user_id"},
                                                 {"read", kService, "email"},
                                                 {"read", kService, "expires_at"},
                                                 {"read", kService, "auth_service"}}));
    EXPECT_EQ(store->text(kService, "expires_at"), "1700003600.25");
    EXPECT_EQ(store->text(kService, "auth_service"), "https://auth.test");
    EXPECT_TRUE(next->isLoggedIn());
    EXPECT_EQ(next->email(), "1@example.com");
    EXPECT_EQ(secondsSince1970(*next->expiresAt()), 1700003600.25);
}

TEST_F(SessionManagerTest, ClearSessionDeletesTheFiveItemsAndSignsOut) {
    auto sm = make();
    sm->saveSession(session("1", now() + 3600));
    store->clearCalls();

    sm->clearSession();
    // Built before the calls are fetched, so its constructor reads come after the removals in the
    // history.
    auto next = make();

    EXPECT_FALSE(sm->isLoggedIn());
    EXPECT_EQ(sm->email(), std::nullopt);
    EXPECT_FALSE(next->isLoggedIn());
    auto calls = store->calls();
    // Cuts off those reads and leaves the six removals to compare.
    calls.resize(6);
    EXPECT_EQ(calls, (std::vector<Call>{{"remove", kService, "access_token"},
                                        {"remove", kService, "refresh_token"},
                                        {"remove", kService, "expires_at"},
                                        {"remove", kService, "user_id"},
                                        {"remove", kService, "email"},
                                        {"remove", kService, "auth_service"}}));
    for (const char* account : {"access_token", "refresh_token", "expires_at", "user_id", "email", "auth_service"})
        EXPECT_EQ(store->text(kService, account), std::nullopt) << account;
}

// A development session must never reach the production auth service, nor the other way.
TEST_F(SessionManagerTest, ASessionOfAnotherAuthServiceCountsAsSignedOutAndIsNeverSent) {
    store->put(kService, "access_token", "A");
    store->put(kService, "refresh_token", "R");
    store->put(kService, "expires_at", "1");  // long expired: would be refreshed at once
    store->put(kService, "email", "a@b.c");
    store->put(kService, "auth_service", "http://127.0.0.1:9999");

    auto sm = make();
    // Running a real request for a token matters: were the session accepted, its expiry would
    // trigger a refresh and the refresh token would show up in http->requests().
    auto answer = ask(*sm);

    EXPECT_FALSE(sm->isLoggedIn());
    EXPECT_EQ(sm->email(), std::nullopt);
    EXPECT_EQ(sm->refreshToken(), std::nullopt);
    EXPECT_EQ(answer->error, "Not logged in");
    EXPECT_TRUE(http->requests().empty());
    EXPECT_TRUE(
        log.contains("SessionManager: the stored session belongs to another auth service (http://127.0.0.1:9999) — "
                     "signed out here"));
    EXPECT_EQ(store->text(kService, "refresh_token"), "R");  // kept for that service

    // The same items with this service's address (or none, from an older version) sign in.
    for (const std::optional<std::string>& service :
         {std::optional<std::string>("https://auth.test"), std::optional<std::string>()}) {
        // The second pass has no address, so the item written by the first pass is removed again.
        // The other four items are still those planted at the top.
        if (service)
            store->put(kService, "auth_service", *service);
        else
            store->remove(kService, "auth_service");
        // Asks only for the login state and never for a token, so the long expired session causes
        // no refresh here.
        EXPECT_TRUE(make()->isLoggedIn()) << service.value_or("(none)");
    }
}

// The limit is strict: 299.999 seconds left refreshes, exactly 300 does not. A time already past
// (-10) refreshes as well, while a session without a stored expiry is served as it is.
TEST_F(SessionManagerTest, RefreshHappensOnlyWithFewerThan300SecondsLeft) {
    const struct {
        std::optional<double> secondsLeft;  // nullopt: no expiry stored
        bool refreshes;
    } cases[] = {{299, true}, {299.999, true}, {300, false}, {301, false}, {-10, true}, {std::nullopt, false}};
    for (const auto& c : cases) {
        // New fakes for each case, so the request count starts at zero and the expiry of the case
        // before cannot leak into the one that stores none. They must be in place before make().
        store = std::make_shared<FakeCredentialStore>();
        http = std::make_shared<FakeHttpClient>();
        store->put(kService, "access_token", "access-old");
        store->put(kService, "refresh_token", "refresh-old");
        if (c.secondsLeft)
            store->put(kService, "expires_at",
                       SessionManager::formatExpiresAt(wallTimeFromSeconds(now() + *c.secondsLeft)));
        auto sm = make();

        auto answer = ask(*sm);

        const auto requests = http->requests();
        EXPECT_EQ(requests.size(), c.refreshes ? 1u : 0u) << (c.secondsLeft ? *c.secondsLeft : -1);
        // No HTTP answer is scripted, so a case that refreshes is still pending and has no token,
        // while the others were answered from the stored session at once.
        EXPECT_EQ(answer->token.has_value(), !c.refreshes);
        if (c.refreshes && !requests.empty()) {
            EXPECT_EQ(requests[0].url, "https://auth.test/auth/v1/token?grant_type=refresh_token");
            EXPECT_EQ(requests[0].body, R"({"refresh_token":"refresh-old"})");
        } else {
            EXPECT_EQ(answer->token, "access-old");
        }
    }
}

// A token the recognition service refused is refreshed though it has an hour left; one
// that is no longer the stored token (refreshed meanwhile) is not refreshed again.
TEST_F(SessionManagerTest, ATokenTheServiceRefusedIsRefreshedWhateverItsExpiry) {
    // The manager compares the refused token with the one it holds. "access-old" is the current
    // token, so it is refreshed despite the 3600 seconds left; "access-older" has already been
    // replaced, so the caller simply gets the current one.
    const struct {
        const char* refused;
        bool refreshes;
    } cases[] = {{"access-old", true}, {"access-older", false}};
    for (const auto& c : cases) {
        // Only the HTTP fake is renewed. The store carries over, and saveSession below overwrites
        // what the previous case left in it.
        http = std::make_shared<FakeHttpClient>();
        auto sm = make();
        sm->saveSession(session("old", now() + 3600));

        auto a = std::make_shared<Answer>();
        sm->getRefreshedToken(c.refused, [a](Result<std::string> r) {
            if (r.ok()) a->token = r.value();
        });
        clock.runUntilIdle();
        // Answers only where a request is expected; the other case must finish without one.
        if (c.refreshes) http->respond(200, refreshAnswer("new"));
        clock.runUntilIdle();

        EXPECT_EQ(http->requests().size(), c.refreshes ? 1u : 0u) << c.refused;
        EXPECT_EQ(a->token, c.refreshes ? "access-new" : "access-old") << c.refused;
        // The new token is not refreshed again on the next ask.
        EXPECT_EQ(ask(*sm)->token, c.refreshes ? "access-new" : "access-old") << c.refused;
        // Counted again after the second ask: the new session has an hour left, so the total must
        // not have grown.
        EXPECT_EQ(http->requests().size(), c.refreshes ? 1u : 0u) << c.refused;
    }
}

TEST_F(SessionManagerTest, SuccessfulRefreshSavesAndAnswersTheNewSession) {
    auto sm = make();
    // 100 seconds left is under the 300-second limit, so the ask below sends a refresh.
    sm->saveSession(session("old", now() + 100));

    auto answer = ask(*sm);
    http->respond(200, refreshAnswer("new"));
    clock.runUntilIdle();

    EXPECT_EQ(answer->token, "access-new");
    EXPECT_EQ(sm->refreshToken(), "refresh-new");
    EXPECT_EQ(store->text(kService, "access_token"), "access-new");
    EXPECT_EQ(store->text(kService, "refresh_token"), "refresh-new");
    // The stored expiry is derived: the time of the answer plus its expires_in of 3600.
    EXPECT_EQ(store->text(kService, "expires_at"), SessionManager::formatExpiresAt(wallTimeFromSeconds(now() + 3600)));
}

// Only an answer that refuses the refresh token itself ends the session. A transport failure, a
// 5xx status or a 200 without the expected fields says nothing about the token, so the caller gets
// an error and the session stays for a later attempt.
TEST_F(SessionManagerTest, RefreshFailureKeepsTheSessionUnlessTheServiceRefusesTheToken) {
    const struct {
        std::optional<int> status;  // nullopt: transport failure
        // For a transport failure, error is both the text fed to the fake and the text expected
        // back. An empty one means that the message is not checked, as for the 503 with an HTML
        // body.
        std::string body, error;
        bool signedOut;
    } cases[] = {
        {std::nullopt, "", "Connection refused", false},
        {std::nullopt, "", "The request timed out.", false},
        {500, R"({"msg":"Internal Server Error"})", "Internal Server Error", false},
        {503, "<html>busy</html>", "", false},
        {200, R"({"access_token":"x"})", "Invalid response from server", false},
        {400, R"({"error":"invalid_grant","error_description":"Invalid Refresh Token: Already Used"})",
         "Invalid Refresh Token: Already Used", true},
        {400,
         R"({"code":400,"error_code":"refresh_token_not_found","msg":"Invalid Refresh Token: Refresh Token Not Found"})",
         "Invalid Refresh Token: Refresh Token Not Found", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error + " " + c.body);
        log.clear();
        store = std::make_shared<FakeCredentialStore>();
        auto sm = make();
        // Expired ten seconds ago, so the ask has to refresh and cannot fall back on the old
        // access token.
        sm->saveSession(session("old", now() - 10));
        // Forgets the writes of saveSession, so those counted below come from the refresh alone.
        store->clearCalls();

        auto answer = ask(*sm);
        if (c.status)
            http->respond(*c.status, c.body);
        else
            http->failTransport(c.error);
        clock.runUntilIdle();

        ASSERT_TRUE(answer->error);
        if (!c.error.empty()) {
            EXPECT_EQ(answer->error, c.error);
        }
        EXPECT_EQ(sm->isLoggedIn(), !c.signedOut);
        EXPECT_EQ(store->text(kService, "refresh_token"),
                  c.signedOut ? std::nullopt : std::optional<std::string>("refresh-old"));
        std::vector<Call> writes;
        // Reads are left out because the manager may look into the keyring around a refresh; what
        // counts is whether it changed anything.
        for (const auto& call : store->calls())
            if (call.op != "read") writes.push_back(call);
        EXPECT_EQ(writes.size(), c.signedOut ? 6u : 0u);  // every item of the session removed
        // Compares two booleans, so the line must appear when the user is signed out and must be
        // missing in the other cases.
        EXPECT_EQ(
            log.contains("SessionManager: the auth service refused the refresh token (" + c.error + ") — signed out"),
            c.signedOut);
    }
}

// parlovoctl (or a second copy of the program) refreshed and stored the successor while
// this process still held the spent token.
TEST_F(SessionManagerTest, SessionRotatedInTheKeyringByAnotherProcessIsTakenOver) {
    // Another process can rotate the token at two moments. If it did so before our request, the
    // keyring's session replaces ours first: with 3600 seconds left it is served without a
    // request, with 60 left it is refreshed using refresh-other. If it did so during our request,
    // the service refuses refresh-old, and the newer session in the keyring is taken instead of
    // signing out.
    const struct {
        const char* name;
        double storedExpiresIn;    // of the session the other process stored
        bool rotateDuringRequest;  // else before our request
        std::vector<std::string> refreshTokensSent;
        std::string token;
    } cases[] = {
        {"fresh session stored before", 3600, false, {}, "access-other"},
        {"due session stored before", 60, false, {"refresh-other"}, "access-new"},
        {"stored while our request was in flight", 3600, true, {"refresh-old"}, "access-other"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<FakeCredentialStore>();
        http = std::make_shared<FakeHttpClient>();
        auto sm = make();
        // With 10 seconds left this session is due, which makes the manager act on the ask.
        sm->saveSession(session("old", now() + 10));
        // Shares the store but has its own copy in memory, so sm can learn of the rotation only
        // from the keyring.
        auto other = make();
        const auto rotate = [&] { other->saveSession(session("other", now() + c.storedExpiresIn)); };

        if (!c.rotateDuringRequest) rotate();
        auto answer = ask(*sm);
        if (c.rotateDuringRequest) {
            rotate();
            // The refusal that would sign the user out if the keyring still held refresh-old.
            http->respond(400,
                          R"({"error":"invalid_grant","error_description":"Invalid Refresh Token: Already Used"})");
            clock.runUntilIdle();
        } else if (!c.refreshTokensSent.empty()) {
            http->respond(200, refreshAnswer("new"));
            clock.runUntilIdle();
        }

        std::vector<std::string> sent;
        // Cuts the token out of {"refresh_token":"..."}: 18 characters stand before it and 2 after
        // it. For refresh-old the body has 31 characters, so substr(18, 11) returns the 11 of the
        // token.
        for (const auto& r : http->requests()) sent.push_back(r.body.substr(18, r.body.size() - 20));
        EXPECT_EQ(sent, c.refreshTokensSent);
        EXPECT_EQ(answer->token, c.token);
        EXPECT_TRUE(sm->isLoggedIn());
        EXPECT_EQ(sm->accessToken(), c.token);
    }
}

// The first two asks come while no answer has arrived, so the second must join the request of the
// first and both get its result. The third comes afterwards, finds 3600 seconds left and needs no
// request.
TEST_F(SessionManagerTest, ConcurrentCallsShareTheOneRefreshInFlight) {
    auto sm = make();
    sm->saveSession(session("old", now() + 10));

    auto first = ask(*sm);
    auto second = ask(*sm);
    http->respond(200, refreshAnswer("new"));
    clock.runUntilIdle();
    auto third = ask(*sm);

    EXPECT_EQ(http->requests().size(), 1u);
    EXPECT_EQ(first->token, "access-new");
    EXPECT_EQ(second->token, "access-new");
    EXPECT_EQ(third->token, "access-new");
}

TEST_F(SessionManagerTest, SignOutDuringARefreshIsNotUndoneByItsAnswer) {
    auto sm = make();
    sm->saveSession(session("old", now() + 10));

    auto answer = ask(*sm);
    // Signs out while the refresh request is waiting. The answer that follows is a valid new
    // session, yet it must neither be saved nor be handed to the waiting caller.
    sm->clearSession();
    http->respond(200, refreshAnswer("new"));
    clock.runUntilIdle();

    EXPECT_EQ(answer->error, "Not logged in");
    EXPECT_FALSE(sm->isLoggedIn());
    EXPECT_EQ(store->text(kService, "access_token"), std::nullopt);
}

// One refused item does not stop the others from being written, and the session in memory stays
// complete, email included.
TEST_F(SessionManagerTest, RefusedWriteIsLoggedAndTheCopyStillServes) {
    auto sm = make();
    store->refuseWritesFor("email");

    sm->saveSession(session("1", now() + 3600));

    // Compares the whole log: one line for the item, then one for the session as a whole, and
    // nothing else.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Keychain write failed for email: The keyring refused the item",
                                                     "SessionManager: the session is not saved in the keychain — kept "
                                                     "for this run, saved when the keyring answers again"}));
    EXPECT_EQ(sm->email(), "1@example.com");
    EXPECT_EQ(store->text(kService, "access_token"), "access-1");
}

TEST_F(SessionManagerTest, UnavailableKeyringIsSignedOutAndSaidOnceNotPerItem) {
    store->put(kService, "access_token", "A");
    store->put(kService, "refresh_token", "R");
    // Made unavailable after the items are planted, so a session exists that the manager cannot
    // see.
    store->setUnavailable(true, "The keyring is locked");

    auto sm = make();

    EXPECT_FALSE(sm->isLoggedIn());
    // Construction normally reads six items, but a locked keyring may produce just this one line.
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{
                  "SessionManager: keychain unavailable — The keyring is locked — signed out until it is back"});
}

// The keyring did not answer at the start and comes back later in the run: what it holds
// signs the user in, unless the user signed in or out meanwhile, which it then catches up on.
TEST_F(SessionManagerTest, AKeyringThatComesBackGivesItsSessionUnlessTheUserChoseMeanwhile) {
    const struct {
        const char* name;
        bool stored;                              // the keyring holds session "stored"
        const char* meanwhile;                    // "", "sign-in" or "sign-out", while the keyring is away
        std::optional<std::string> accessToken;   // afterwards, in memory
        std::optional<std::string> keyringToken;  // afterwards, in the keyring
        bool restored;                            // the restored handler ran
        const char* line;
    } cases[] = {
        {"stored session", true, "", "access-stored", "access-stored", true,
         "Keyring available again: session restored"},
        {"nothing stored", false, "", std::nullopt, std::nullopt, false, "Keyring available again: no stored session"},
        {"signed in meanwhile", true, "sign-in", "access-new", "access-new", false,
         "Keyring available again: session saved"},
        {"signed out meanwhile", true, "sign-out", std::nullopt, std::nullopt, false,
         "Keyring available again: the signed-out session deleted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<FakeCredentialStore>();
        // A temporary manager stores the session while the keyring still works; the manager under
        // test is made only after it has gone.
        if (c.stored) make()->saveSession(session("stored", now() + 3600));
        store->setUnavailable(true, "No Secret Service: not on the bus");
        auto sm = make();
        int restoredCalls = 0;
        // Must be set before the keyring comes back. The handler is for a restored session only:
        // after a sign-in or sign-out meanwhile, or with nothing stored, it does not run.
        sm->followKeyring([&] { ++restoredCalls; });
        if (std::string(c.meanwhile) == "sign-in") sm->saveSession(session("new", now() + 3600));
        if (std::string(c.meanwhile) == "sign-out") sm->clearSession();
        // Removes the lines about the missing keyring and the refused writes or deletes, so only
        // what its return logs is left to compare.
        log.clear();

        store->appear();
        store->appear();  // gone and back once more: nothing left to do

        EXPECT_EQ(sm->accessToken(), c.accessToken);
        EXPECT_EQ(sm->isLoggedIn(), c.accessToken.has_value());
        EXPECT_EQ(store->text(kService, "access_token"), c.keyringToken);
        // Checked after both appearances, so the second one must add neither a handler call nor a
        // log line.
        EXPECT_EQ(restoredCalls, c.restored ? 1 : 0);
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
    }
}

// Signed in or out for the run, but what the keyring holds is not what the log could let
// one believe: each says so, and no token goes to the log.
TEST_F(SessionManagerTest, ASignInOrSignOutTheKeyringRefusedIsSaidSo) {
    const struct {
        const char* name;
        bool signIn;  // else a sign-out
        const char* first;
        const char* last;
    } cases[] = {
        {"sign-in", true, "Keychain write failed for access_token: No Secret Service: not on the bus",
         "SessionManager: the session is not saved in the keychain — kept for this run, saved when the keyring "
         "answers again"},
        {"sign-out", false, "Keychain delete failed for access_token: No Secret Service: not on the bus",
         "SessionManager: the stored session is not deleted from the keychain — deleted when the keyring answers "
         "again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_shared<FakeCredentialStore>();
        auto sm = make();
        // Saved while the keyring still works, so that the sign-out case leaves a stored session
        // behind.
        sm->saveSession(session("1", now() + 3600));
        store->setUnavailable(true, "No Secret Service: not on the bus");
        log.clear();

        if (c.signIn)
            sm->saveSession(session("2", now() + 3600));
        else
            sm->clearSession();

        const auto lines = log.lines();
        EXPECT_EQ(sm->isLoggedIn(), c.signIn);
        // Six items each log their failure and one line sums up, which makes seven. ASSERT
        // protects front() and back() below, which need a non-empty list.
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines.front(), c.first);
        EXPECT_EQ(lines.back(), c.last);
        // Session "2" has the tokens access-2 and refresh-2, so finding "-2" in a line would mean
        // that a token was logged.
        for (const auto& line : lines) EXPECT_EQ(line.find("-2"), std::string::npos) << line;
    }
}

// A refresh while the keyring was away left it holding the spent session: once it answers
// again (unlocked, no bus notice), ours is written and refreshed, not the spent one taken.
TEST_F(SessionManagerTest, ASessionTheKeyringMissedIsNotReplacedByTheOlderOneItHolds) {
    auto sm = make();
    sm->saveSession(session("old", now() + 10));
    // The refresh answer arrives while the keyring is away: memory moves on to access-new, and the
    // keyring keeps refresh-old.
    store->setUnavailable(true);
    auto first = ask(*sm);
    http->respond(200, refreshAnswer("new"));
    clock.runUntilIdle();
    // Makes the store work again without calling appear(), so the manager gets no notice and has
    // to find out on its next use.
    store->setUnavailable(false);

    // Naming the current token as refused forces a refresh although it has an hour left, and so
    // makes the manager compare its session with the older one in the keyring.
    sm->getRefreshedToken("access-new", [](Result<std::string>) {});
    clock.runUntilIdle();

    // Stops before index 1 is used. The second request stays unanswered, so refresh-new in the
    // store below can only be the session of the first refresh, written late.
    ASSERT_EQ(http->requests().size(), 2u);
    EXPECT_EQ(http->requests()[1].body.substr(18, http->requests()[1].body.size() - 20), "refresh-new");
    EXPECT_EQ(store->text(kService, "refresh_token"), "refresh-new");
    EXPECT_EQ(sm->accessToken(), "access-new");
}

// Holds only while nothing in this test process has configured the shared instance beforehand.
TEST_F(SessionManagerTest, SharedInstanceNeedsConfigureFirst) {
    EXPECT_THROW(SessionManager::shared(), std::logic_error);
}

}  // namespace
}  // namespace parlovo
