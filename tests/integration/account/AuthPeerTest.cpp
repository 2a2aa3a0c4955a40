// The auth client, the Qt HTTP client and the session store against the auth peer over real
// HTTP on loopback.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "AuthPeer.h"
#include "account/AuthManager.h"
#include "account/SessionManager.h"
#include "base/ThreadSerialQueue.h"
#include "fakes/FakeCredentialStore.h"
#include "fakes/LogCapture.h"
#include "platform/qt/NetworkThread.h"
#include "platform/qt/QtHttpClient.h"

namespace parlovo {
namespace {

using nlohmann::json;

// Generous guard against a hang; never a measure of speed.
constexpr auto kGuard = std::chrono::seconds(30);

// Blocks for at most kGuard, then moves the answer out with get(), so each future can be awaited
// once. A callback that never comes turns into an exception, which gtest reports as a failed test.
template <typename T>
T await(std::future<T>& f) {
    if (f.wait_for(kGuard) != std::future_status::ready) throw std::runtime_error("no answer");
    return f.get();
}

// Flattens a result into one line that a table can compare: "session", user id and email on
// success, otherwise a class, a colon and the description. What is neither a transport nor a JSON
// failure is read as an AuthError, and its remaining kinds all show as invalidResponse.
std::string outcome(const AuthResult<AuthSession>& r) {
    if (!r.ok()) {
        const auto& f = r.failure();
        std::string cls = std::holds_alternative<TransportError>(f)                     ? "transport"
                          : std::holds_alternative<JSONError>(f)                        ? "json"
                          : std::get<AuthError>(f).kind == AuthError::Kind::serverError ? "serverError"
                          : std::get<AuthError>(f).kind == AuthError::Kind::confirmationRequired
                              ? "confirmationRequired"
                              : "invalidResponse";
        return cls + ": " + r.errorDescription();
    }
    // An empty user id and email leave "session" followed by two spaces, which is what the 399 row
    // below expects.
    return "session " + r.value().userId + " " + r.value().email;
}

class AuthPeerTest : public ::testing::Test {
protected:
    // Runs once per suite, again for the derived fixture, while Qt allows one application object
    // per process, so an existing one is kept. Qt holds on to argc and argv by reference, hence
    // the statics.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "auth_peer_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }

    // Members are built in this order and depend on it: http needs network, and auth calls
    // makeAuth, which reads http, peer and clock.
    test::AuthPeer peer;
    NetworkThread network;
    std::shared_ptr<QtHttpClient> http = std::make_shared<QtHttpClient>(network);
    // Atomic so that a test can move the time while another thread reads the clock.
    std::atomic<double> wallSeconds{1.7e9};
    // Reads wallSeconds at each call, so a new value counts at once for the auth manager and the
    // sessions that share this clock.
    WallClock clock = [this] { return wallTimeFromSeconds(wallSeconds.load()); };
    std::shared_ptr<AuthManager> auth = makeAuth(peer.anonKey());

    // An empty base means the peer's own address; another key or base gives a client that the peer
    // refuses or that reaches no server.
    std::shared_ptr<AuthManager> makeAuth(const std::string& key, std::string base = {}) {
        return std::make_shared<AuthManager>(http, base.empty() ? peer.baseURL() : base, key,
                                             "https://cb.test/auth/callback/", clock);
    }
    // Turns the callback call into a blocking one. The test's thread runs no event loop while it
    // waits, so the answer has to come from another thread, and only once, since a promise can be
    // set a single time.
    AuthResult<AuthSession> signIn(AuthManager& a, const std::string& email, const std::string& password) {
        std::promise<AuthResult<AuthSession>> p;
        auto f = p.get_future();
        a.signIn(email, password, [&p](AuthResult<AuthSession> r) { p.set_value(std::move(r)); });
        return await(f);
    }
    json recorded() { return json::parse(peer.requests()); }
};

TEST_F(AuthPeerTest, SignInOutcomesAsTheServiceAnswers) {
    // config and script are JSON handed to the peer, empty for none. expected is the start of the
    // line that outcome() makes.
    const struct {
        std::string name, email, password, config, script, expected;
    } cases[] = {
        {"confirmed user", "ada@example.com", "correct horse battery staple", "", "",
         "session 11111111-1111-4111-8111-111111111111 ada@example.com"},
        {"wrong password", "ada@example.com", "wrong", "", "", "serverError: Invalid login credentials"},
        {"unknown user", "nobody@example.com", "x", "", "", "serverError: Invalid login credentials"},
        {"unconfirmed user", "new@example.com", "unconfirmed pass", "", "",
         "confirmationRequired: Check your email for a confirmation link, then sign in."},
        {"unconfirmed user, msg shape", "new@example.com", "unconfirmed pass", R"({"error_shape":"msg"})", "",
         "confirmationRequired: Check your email for a confirmation link, then sign in."},
        {"msg error shape", "ada@example.com", "wrong", R"({"error_shape":"msg"})", "",
         "serverError: Invalid login credentials"},
        {"HTML 502 from a gateway", "ada@example.com", "x", "",
         R"({"status":502,"body":"<html>Bad Gateway</html>","content_type":"text/html"})",
         "serverError: The service answered with an error (HTTP 502)"},
        {"HTML 200", "ada@example.com", "x", "",
         R"({"status":200,"body":"<html>portal</html>","content_type":"text/html"})", "json"},
        {"399 with tokens", "ada@example.com", "x", "",
         R"({"status":399,"body":"{\"access_token\":\"a\",\"refresh_token\":\"r\",\"expires_in\":60}"})", "session  "},
        {"200 array", "ada@example.com", "x", "", R"({"status":200,"body":"[]"})",
         "invalidResponse: Invalid response from server"},
        {"dropped connection", "ada@example.com", "x", "", R"({"drop":true})", "transport"},
    };
    for (const auto& c : cases) {
        // The reset has to precede the row's own config and script, so that each row starts from
        // the peer's defaults and not from the settings of the row before.
        peer.control("reset");
        if (!c.config.empty()) peer.config(c.config);
        if (!c.script.empty()) peer.script(c.script);

        const auto got = outcome(signIn(*auth, c.email, c.password));

        // Compares only as many characters as expected has. "json" and "transport" therefore match
        // whatever description follows, while the other rows spell out the text a user would see.
        EXPECT_EQ(got.substr(0, c.expected.size()), c.expected) << c.name << ": " << got;
    }
}

// Both failures come back through the callback as results. The second manager aims at a loopback
// port where nothing listens, so no HTTP answer exists and the class is transport, not
// serverError.
TEST_F(AuthPeerTest, WrongAnonKeyOrNoServerAreDescribedFailures) {
    auto wrongKey = makeAuth("not-the-key");
    auto nowhere = makeAuth(peer.anonKey(), "http://127.0.0.1:1");

    EXPECT_EQ(outcome(signIn(*wrongKey, "ada@example.com", "correct horse battery staple")),
              "serverError: Invalid API key");
    EXPECT_EQ(outcome(signIn(*nowhere, "ada@example.com", "x")), "transport: Connection refused");
}

// After a dropped connection the client cannot know whether the server acted on the request.
// Sending it again could do the work twice, or spend a single-use token, so exactly one request
// may be recorded.
TEST_F(AuthPeerTest, ARequestTheServerDropsIsNotSentAgain) {
    peer.script(R"({"drop":true})");

    auto result = signIn(*auth, "ada@example.com", "correct horse battery staple");

    EXPECT_EQ(outcome(result), "transport: The server closed the connection without answering");
    EXPECT_EQ(recorded().size(), 1u);
}

TEST_F(AuthPeerTest, RequestsArriveWithExactlyTheDocumentedHeadersAndBody) {
    // The password has a letter outside ASCII and two double quotes, so the body check below
    // covers both UTF-8 and JSON escaping.
    signIn(*auth, "ada@example.com", "p\u00e4ss \"w\"");

    // at(0) throws if nothing was recorded. A missing field reads as JSON null and fails its
    // comparison instead.
    auto r = recorded().at(0);
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["path"], "/auth/v1/token");
    EXPECT_EQ(r["query"], "grant_type=password");
    EXPECT_EQ(r["headers"]["content-type"], "application/json");
    EXPECT_EQ(r["headers"]["apikey"], "test-anon-key");
    EXPECT_FALSE(r["headers"].contains("authorization"));
    // Compared as raw text, not as parsed JSON, which also fixes the order of the keys, the
    // absence of spaces and the escaping: quotes gain a backslash, the umlaut stays as UTF-8.
    EXPECT_EQ(r["body"], "{\"email\":\"ada@example.com\",\"password\":\"p\u00e4ss \\\"w\\\"\"}");
}

TEST_F(AuthPeerTest, ResetPasswordFollowsNoRedirectAndGivesTheServersReasonForARefusal) {
    // A 302 is a failure here although it is below 400, whereas sign-in accepts a 399 that carries
    // tokens. A JSON refusal passes on the server's own msg; a body without one, such as the HTML
    // page, falls back to the fixed text.
    const struct {
        std::string script, expected;
    } cases[] = {
        {"", "ok"},
        {R"({"status":204,"body":""})", "ok"},
        {R"({"status":302,"body":"","headers":{"Location":"/elsewhere"}})", "Failed to send reset email"},
        {R"({"status":429,"body":"{\"code\":429,\"error_code\":\"over_email_send_rate_limit\",\"msg\":\"For security purposes, you can only request this after 42 seconds.\"}"})",
         "For security purposes, you can only request this after 42 seconds."},
        {R"({"status":502,"body":"<html>Bad Gateway</html>","content_type":"text/html"})",
         "Failed to send reset email"},
    };
    for (const auto& c : cases) {
        // There is no reset between rows: the first runs on the unscripted peer, and each later
        // row sets its own script just before its single request.
        if (!c.script.empty()) peer.script(c.script);
        std::promise<std::string> p;
        auto f = p.get_future();
        auth->resetPassword("ada@example.com",
                            [&p](AuthResult<AuthNothing> r) { p.set_value(r.ok() ? "ok" : r.errorDescription()); });
        EXPECT_EQ(await(f), c.expected) << c.script;
    }
}

// The peer holds its answer for 5 s while the request allows 0.3 s, so the time-out comes first by
// a wide margin. The request goes straight to the HTTP client because the time-out is set on it.
TEST_F(AuthPeerTest, AnswerSlowerThanTheRequestTimeOutIsATransportFailure) {
    peer.script(R"({"delay":5,"status":200,"body":"{}"})");
    HttpRequest request;
    request.url = peer.baseURL() + "/auth/v1/recover";
    request.timeoutSeconds = Seconds{0.3};
    std::promise<HttpResponse> p;
    auto f = p.get_future();

    http->send(request, [&p](HttpResponse r) { p.set_value(std::move(r)); });
    auto response = await(f);

    EXPECT_FALSE(response.transportOk);
    EXPECT_EQ(response.transportError, "The request timed out");
}

// The browser sign-in by code exchange over real HTTP: the redirect carries a code and the
// state, never a token; only the verifier behind the challenge redeems the code, once.
TEST_F(AuthPeerTest, GoogleSignInRedirectCarriesACodeThatOnlyTheVerifierRedeems) {
    const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    HttpRequest request;
    request.method = "GET";
    // Only the challenge derived from the verifier goes into the address. The verifier itself is
    // first sent in the exchange below.
    request.url = auth->getGoogleOAuthURL("st4te", AuthManager::pkceCodeChallenge(verifier));
    request.headers = {{"apikey", peer.anonKey()}};
    std::promise<HttpResponse> p;
    auto f = p.get_future();
    // The test's own client plays the browser. It hands back the 302 without following it, so the
    // Location header can be read.
    http->send(request, [&p](HttpResponse r) { p.set_value(std::move(r)); });
    auto response = await(f);
    std::string location;
    for (const auto& [name, value] : response.headers)
        if (name == "Location") location = value;
    const auto question = location.find('?');
    ASSERT_NE(question, std::string::npos) << location;
    // The reader gets the query without its question mark. Had the address carried an access or
    // refresh token, the kind would be tokens and the test would stop here.
    const auto callback = AuthManager::readOAuthCallback(location.substr(question + 1));
    ASSERT_EQ(callback.kind, AuthManager::OAuthCallback::Kind::code) << location;

    const auto exchange = [this](const std::string& code, const std::string& v) {
        std::promise<AuthResult<AuthSession>> done;
        auto result = done.get_future();
        auth->exchangeCodeForSession(code, v, [&done](AuthResult<AuthSession> r) { done.set_value(std::move(r)); });
        return await(result);
    };
    // The order matters. The wrong verifier goes first and its refusal must leave the code
    // unspent, or the right exchange would fail. The replay goes last, when the code has been
    // redeemed and the server no longer knows the flow.
    const auto wrongVerifier = exchange(callback.code, std::string(64, 'b'));
    const auto right = exchange(callback.code, verifier);
    const auto replay = exchange(callback.code, verifier);

    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(location.substr(0, question), "https://cb.test/auth/callback/");
    EXPECT_EQ(AuthManager::callbackParameter(location.substr(question + 1), "state"), "st4te");
    EXPECT_EQ(location.find("token"), std::string::npos) << location;
    EXPECT_EQ(outcome(wrongVerifier), "serverError: code challenge does not match previously saved code verifier");
    EXPECT_EQ(outcome(right), "session 11111111-1111-4111-8111-111111111111 ada@example.com");
    EXPECT_EQ(outcome(replay), "serverError: invalid flow state, no valid flow state found");
}

// The session store on the peer, with an in-memory keyring.
class SessionOnPeerTest : public AuthPeerTest {
protected:
    // Shared, so that a test can look at what a session stored, or give the same keyring to a
    // second session.
    std::shared_ptr<test::FakeCredentialStore> store = std::make_shared<test::FakeCredentialStore>();
    std::shared_ptr<ThreadWorkerPool> pool = std::make_shared<ThreadWorkerPool>(2);
    test::LogCapture log;

    // Each call gives another manager over the same store, auth client, clock and pool. Two of
    // them in one test act like two processes on one keyring.
    std::unique_ptr<SessionManager> makeSession() {
        return std::make_unique<SessionManager>(SessionManager::Services{store, auth, clock, pool});
    }
    // Signs in through the peer, so a script meant for the refresh has to be set after this call,
    // or the sign-in could take its answer. A failure is thrown because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    std::unique_ptr<SessionManager> signedIn() {
        auto sm = makeSession();
        auto r = signIn(*auth, "ada@example.com", "correct horse battery staple");
        if (!r.ok()) throw std::runtime_error(r.errorDescription());
        sm->saveSession(r.value());
        return sm;
    }
    // Returns before the answer is there. The callback shares ownership of the promise, so it
    // stays alive after this function ends and several calls can be under way at once.
    std::future<Result<std::string>> token(SessionManager& sm) {
        auto p = std::make_shared<std::promise<Result<std::string>>>();
        sm.getValidToken([p](Result<std::string> r) { p->set_value(std::move(r)); });
        return p->get_future();
    }
    // Counts by query, which leaves the password sign-ins of signedIn() out.
    std::size_t refreshRequests() {
        std::size_t n = 0;
        for (const auto& r : recorded())
            if (r["query"] == "grant_type=refresh_token") ++n;
        return n;
    }
};

TEST_F(SessionOnPeerTest, RefreshesOnlyInsideTheMargin) {
    // The peer's sessions last 3600 s from the (virtual) moment of sign-in.
    const struct {
        // Two values on either side of the margin: with 301 s left the stored token is still given
        // out, with 299 s it is refreshed first.
        double secondsLeft;
        std::size_t refreshes;
    } cases[] = {{301, 0}, {299, 1}};
    for (const auto& c : cases) {
        // The clock goes back before the sign-in, because the session's expiry is counted from
        // that moment.
        wallSeconds = 1.7e9;
        peer.control("reset");
        auto sm = signedIn();
        const auto before = *sm->accessToken();
        // For 301 s left this is 1700000000 + 3600 - 301 = 1700003299.
        wallSeconds = 1.7e9 + 3600 - c.secondsLeft;

        auto f = token(*sm);
        auto answer = await(f);

        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ(refreshRequests(), c.refreshes) << c.secondsLeft;
        // The token must change exactly when a refresh was made, and the one given out must be the
        // one the manager keeps.
        EXPECT_EQ(answer.value() != before, c.refreshes == 1) << c.secondsLeft;
        EXPECT_EQ(answer.value(), *sm->accessToken());
    }
}

TEST_F(SessionOnPeerTest, ConcurrentCallsMakeOneRefreshRequestAndBothGetItsToken) {
    auto sm = signedIn();
    wallSeconds = wallSeconds + 3600;  // expired
    // The half-second delay keeps the refresh open long enough for the second call to arrive while
    // the first is still waiting.
    peer.script(
        R"({"path":"/auth/v1/token","delay":0.5,"status":200,"body":"{\"access_token\":\"fresh\",\"refresh_token\":\"r2\",\"expires_in\":3600}"})");

    // Both calls start before either is awaited; awaiting the first here would let its refresh
    // finish and leave nothing to share.
    auto first = token(*sm);
    auto second = token(*sm);
    auto a = await(first);
    auto b = await(second);

    EXPECT_EQ(refreshRequests(), 1u);
    // On a failure the error text takes the place of the token, so a mismatch shows the reason.
    EXPECT_EQ(a.ok() ? a.value() : a.error(), "fresh");
    EXPECT_EQ(b.ok() ? b.value() : b.error(), "fresh");
    EXPECT_EQ(store->text(SessionManager::keychainService, "refresh_token"), "r2");
}

TEST_F(SessionOnPeerTest, FailedRefreshLeavesTheSessionIntact) {
    // None of these answers says that the refresh token is bad: a server error, an overloaded
    // upstream, a rate limit, a lost connection. The session must survive in memory and in the
    // keyring so that a later call can try again.
    const struct {
        std::string script, error;
    } cases[] = {
        {R"({"status":500,"body":"<html>Bad gateway</html>","content_type":"text/html"})", "(HTTP 500)"},
        {R"({"status":503,"body":"{\"message\":\"upstream connect error\"}"})", "upstream connect error"},
        {R"({"status":429,"body":"{\"code\":429,\"error_code\":\"over_request_rate_limit\",\"msg\":\"Request rate limit reached\"}"})",
         "Request rate limit reached"},
        {R"({"drop":true})", ""},
    };
    for (const auto& c : cases) {
        auto sm = signedIn();
        const auto access = sm->accessToken(), refresh = sm->refreshToken();
        const auto storedRefresh = store->text(SessionManager::keychainService, "refresh_token");
        // The session was made at the current virtual time and lasts 3600 s, so this leaves it no
        // time at all. The clock keeps rising from row to row, and each row signs in afresh.
        wallSeconds = wallSeconds + 3600;
        peer.script(c.script);

        auto f = token(*sm);
        auto answer = await(f);

        ASSERT_FALSE(answer.ok());
        // An empty text is found in any string, so the dropped connection only has to fail, with
        // whatever wording.
        EXPECT_NE(answer.error().find(c.error), std::string::npos) << answer.error();
        EXPECT_TRUE(sm->isLoggedIn());
        EXPECT_EQ(sm->accessToken(), access);
        EXPECT_EQ(sm->refreshToken(), refresh);
        EXPECT_EQ(store->text(SessionManager::keychainService, "refresh_token"), storedRefresh);
    }
}

TEST_F(SessionOnPeerTest, ARefreshTokenIsGoodForOneUse) {
    auto sm = signedIn();
    // A separate copy of the keyring, taken before the refresh. The second manager finds only the
    // old token there and no newer session to take over, so it has to present a spent one.
    auto stale = std::make_shared<test::FakeCredentialStore>();
    for (const char* account : {"access_token", "refresh_token", "expires_at"})
        stale->put(SessionManager::keychainService, account, *store->text(SessionManager::keychainService, account));
    wallSeconds = wallSeconds + 3600;

    // This refresh has to finish before the other manager asks, since it is what spends the token
    // they both hold.
    auto first = token(*sm);
    auto fresh = await(first);
    auto other = std::make_unique<SessionManager>(SessionManager::Services{stale, auth, clock, pool});
    auto second = token(*other);
    auto reused = await(second);

    EXPECT_TRUE(fresh.ok());
    ASSERT_FALSE(reused.ok());
    EXPECT_EQ(reused.error(), "Invalid Refresh Token: Already Used");
    // Refused by the service itself: that session is over.
    EXPECT_FALSE(other->isLoggedIn());
    EXPECT_EQ(stale->text(SessionManager::keychainService, "refresh_token"), std::nullopt);
    EXPECT_TRUE(sm->isLoggedIn());
}

// A refresh token the server calls malformed, or none at all, can never buy a session: the
// session is given up in either error shape, as for a spent one.
TEST_F(SessionOnPeerTest, AMalformedOrMissingRefreshTokenSignsOut) {
    // Two error shapes crossed with two hopeless tokens, a malformed and an empty one. The message
    // must be the same in both shapes.
    const struct {
        const char* shape;
        const char* refreshToken;
        const char* error;
    } cases[] = {
        {"msg", "not-a-token", "Refresh token is not valid"},
        {"oauth", "not-a-token", "Refresh token is not valid"},
        {"msg", "", "refresh_token required"},
        {"oauth", "", "refresh_token required"},
    };
    for (const auto& c : cases) {
        peer.control("reset");
        peer.config(std::string(R"({"error_shape":")") + c.shape + R"("})");
        auto sm = signedIn();
        // Replaces the good session with one whose access token still works but whose refresh
        // token cannot. With 60 s left it is inside the margin tested above, so getValidToken has
        // to try the refresh.
        AuthSession bad;
        bad.accessToken = *sm->accessToken();
        bad.refreshToken = c.refreshToken;
        bad.expiresIn = 3600;
        bad.expiresAt = wallTimeFromSeconds(wallSeconds.load() + 60);  // due for a refresh
        sm->saveSession(bad);

        auto f = token(*sm);
        auto answer = await(f);

        ASSERT_FALSE(answer.ok()) << c.shape << " " << c.refreshToken;
        EXPECT_EQ(answer.error(), c.error);
        EXPECT_FALSE(sm->isLoggedIn()) << c.shape << " " << c.refreshToken;
    }
}

// parlovoctl and the program share one keyring: whichever refreshes second takes over the
// session the first stored instead of spending a token that is already spent.
TEST_F(SessionOnPeerTest, SecondProcessOnTheSameKeyringTakesOverTheRotatedSession) {
    // The sign-in comes first, so that the tool's manager finds the stored session when it is
    // made. Both then hold the same refresh token.
    auto program = signedIn();
    auto tool = makeSession();
    wallSeconds = wallSeconds + 3600;  // both copies expired

    auto byTool = token(*tool);
    const auto toolAnswer = await(byTool);
    // With the sign-in at T, the program's copy ended at T+3600 and the tool's lasts until T+7200.
    // The clock now stands at T+7100, so 100 s are left and the stored session needs a refresh
    // too.
    wallSeconds = wallSeconds + 3600 - 100;  // the tool's session is due again, the program's long spent
    auto byProgram = token(*program);
    const auto programAnswer = await(byProgram);

    ASSERT_TRUE(toolAnswer.ok()) << toolAnswer.error();
    ASSERT_TRUE(programAnswer.ok()) << programAnswer.error();
    // One request by each. The program's has to carry the token that the tool stored, because its
    // own was spent by the tool's refresh.
    EXPECT_EQ(refreshRequests(), 2u);
    EXPECT_TRUE(program->isLoggedIn());
    EXPECT_EQ(program->refreshToken(), store->text(SessionManager::keychainService, "refresh_token"));
    EXPECT_NE(program->refreshToken(), tool->refreshToken());  // rotated once more, by the program
}

}  // namespace
}  // namespace parlovo
