// AuthManager: the requests it sends and how it reads answers, fragments and tokens.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/AuthManager.h"
#include "fakes/FakeHttpClient.h"

namespace parlovo {

// Kept outside the unnamed namespace because GoogleTest finds PrintTo by argument-dependent
// lookup, which does not look into an unnamed namespace. With it, a failed comparison in the
// decodeJWT table shows both claims as text instead of raw bytes.
void PrintTo(const JWTClaims& c, std::ostream* os) { *os << "(" << c.userId << ", " << c.email << ")"; }

namespace {

using test::FakeHttpClient;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The fraction is deliberate in effect: the sign-in address below expects _t=1700000000, so
// seconds must be cut off, as rounding would give 1700000001. A quarter fraction is also exact in
// a double, so no error creeps in here.
constexpr double kNow = 1700000000.75;  // seconds since 1970

// base64url without padding, for building tokens.
std::string base64url(const std::string& in) {
    // The position of a character is the six-bit value it stands for, so the order must not
    // change.
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // bits is the number of bits waiting in val less six, so zero or more means a full group is
    // ready. For "M" (77) it goes from -6 to 2, 77 >> 2 = 19 gives "T", and bits falls to -4 with
    // two bits left over.
    int val = 0, bits = -6;
    // Reading the bytes as unsigned keeps those above 0x7F, as in UTF-8 text, from being added as
    // negative numbers.
    for (unsigned char c : in) {
        val = (val << 8) + c;
        bits += 8;
        while (bits >= 0) {
            out += a[(val >> bits) & 0x3F];
            bits -= 6;
        }
    }
    // Two or four leftover bits are filled up with zeros on the right to make a last character.
    // "M" leaves the bits 01, which become 010000 = 16, "Q", so the result is "TQ". When bits is
    // back at -6 the input was empty or a multiple of three bytes, and nothing is added.
    if (bits > -6) out += a[((val << 8) >> (bits + 8)) & 0x3F];
    return out;
}
// Builds the usual three pieces, but the last is the plain text "sig" rather than a computed
// signature. The tables below still expect the claims back, so decodeJWT reads the payload without
// depending on a valid signature.
std::string jwt(const std::string& payloadJSON) {
    return base64url(R"({"alg":"HS256"})") + "." + base64url(payloadJSON) + ".sig";
}

// GoogleTest builds a new fixture for each test, so the fake's request list starts empty every
// time. The exact request counts asserted below rely on that.
class AuthManagerTest : public ::testing::Test {
protected:
    // Must stay declared before auth: members are initialized in declaration order, and auth is
    // built from this pointer. Sharing it lets a test look at the requests and answer them while
    // the manager uses the same client.
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    // The fixed clock makes expiry times and the _t query item exact. The callback address ends in
    // a slash, which the expected sign-in addresses keep.
    AuthManager auth{http, "https://auth.example.com", "anon-key", "https://example.com/auth/callback/",
                     [] { return wallTimeFromSeconds(kNow); }};

    // What the caller sees: "session <access> <refresh> <expiresIn> <userId> <email>" or
    // the failure's class and description.
    static std::string outcome(const AuthResult<AuthSession>& r) {
        // The square brackets make an empty user id or email visible, as in "session A R 3600 []
        // []". The expiry time is not part of the text, so it needs a check of its own.
        if (r.ok()) {
            const auto& s = r.value();
            return "session " + s.accessToken + " " + s.refreshToken + " " + std::to_string(s.expiresIn) + " [" +
                   s.userId + "] [" + s.email + "]";
        }
        return failureClass(r.failure()) + ": " + r.errorDescription();
    }
    static std::string failureClass(const AuthFailure& f) {
        // Any kind other than the two named here is reported as invalidResponse. A new AuthError
        // kind needs its own branch, or the tables would show it under the wrong name.
        if (auto* e = std::get_if<AuthError>(&f))
            return e->kind == AuthError::Kind::serverError            ? "serverError"
                   : e->kind == AuthError::Kind::confirmationRequired ? "confirmationRequired"
                                                                      : "invalidResponse";
        // The same holds for the variant: whatever is neither an AuthError nor a TransportError is
        // called "json", so another alternative must be added here too.
        return std::holds_alternative<TransportError>(f) ? "transport" : "json";
    }
    // Marks the transport as successful even for status 0, so the parser has to judge such an
    // answer by its status and not by a connection failure.
    static HttpResponse answer(int status, const std::string& body) {
        HttpResponse r;
        r.transportOk = true;
        r.status = status;
        r.body = body;
        return r;
    }
};

TEST_F(AuthManagerTest, EachOperationSendsOnePostWithItsPathHeadersAndCompactBody) {
    // The quote in the password must reach the server escaped as \" inside the JSON string, while
    // the space goes through unchanged.
    auth.signIn("a@b.c", "p\"w d", [](auto) {});
    auth.refreshToken("r-1", [](auto) {});
    auth.resetPassword("a@b.c", [](auto) {});

    // An ordered list of pairs, so the comparison fails on an extra header, a missing one or a
    // different order.
    const Headers headers = {{"Content-Type", "application/json"}, {"apikey", "anon-key"}};
    // Bodies are compared as text, not as parsed JSON: a space after a colon or another member
    // order would fail, even though the server would read the same values.
    const struct {
        std::string url, body;
    } expected[] = {
        {"https://auth.example.com/auth/v1/token?grant_type=password", R"({"email":"a@b.c","password":"p\"w d"})"},
        {"https://auth.example.com/auth/v1/token?grant_type=refresh_token", R"({"refresh_token":"r-1"})"},
        {"https://auth.example.com/auth/v1/recover", R"({"email":"a@b.c"})"},
    };
    auto requests = http->requests();
    // This has to be an ASSERT, which leaves the test on failure. The loop below indexes three
    // requests and would read past the end of a shorter list.
    ASSERT_EQ(requests.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(requests[i].method, "POST");
        EXPECT_EQ(requests[i].url, expected[i].url);
        EXPECT_EQ(requests[i].headers, headers);  // no Authorization header
        EXPECT_EQ(requests[i].body, expected[i].body);
        EXPECT_EQ(requests[i].timeoutSeconds, Seconds{60});
    }
}

TEST_F(AuthManagerTest, AnswersAreReadInTheDocumentedOrder) {
    // Only the members, without braces, so each row can close the object at once or append a user
    // to it first.
    const std::string tokens = R"("access_token":"A","refresh_token":"R","expires_in":3600)";
    // The lifetime must be a whole number that fits: 3600.0 is read as 3600 and -5 is passed on as
    // it is, while 3600.5, 1e300 and 2^64 - 1 are refused. The user is optional, and a missing or
    // mistyped id or email becomes an empty string without failing the sign-in.
    const struct {
        // Statuses are split at 400. At 399 the tokens still give a session, while at 400 the very
        // same body is a server error. An error body that is JSON but not an object, like the
        // array sent with 500, counts as an invalid response.
        int status;
        std::string body, expected;
    } cases[] = {
        {200, "{" + tokens + R"(,"user":{"id":"u-1","email":"x@y.z"}})", "session A R 3600 [u-1] [x@y.z]"},
        {200, "{" + tokens + "}", "session A R 3600 [] []"},
        {200, "{" + tokens + R"(,"user":{"id":7,"email":null}})", "session A R 3600 [] []"},
        {200, "{" + tokens + R"(,"user":"u-1"})", "session A R 3600 [] []"},
        {399, "{" + tokens + "}", "session A R 3600 [] []"},
        {200, R"({"access_token":"A","refresh_token":"R","expires_in":3600.0})", "session A R 3600 [] []"},
        {200, R"({"access_token":"A","refresh_token":"R","expires_in":-5})", "session A R -5 [] []"},
        // Tokens or lifetime missing or mistyped.
        {200, R"([1,2])", "invalidResponse: Invalid response from server"},
        {200, R"("text")", "invalidResponse: Invalid response from server"},
        {200, R"({"access_token":"A","refresh_token":"R","expires_in":"3600"})",
         "invalidResponse: Invalid response from server"},
        {200, R"({"access_token":"A","refresh_token":"R","expires_in":3600.5})",
         "invalidResponse: Invalid response from server"},
        {200, R"({"access_token":"A","refresh_token":"R","expires_in":1e300})",
         "invalidResponse: Invalid response from server"},
        {200, R"({"access_token":"A","refresh_token":"R","expires_in":18446744073709551615})",
         "invalidResponse: Invalid response from server"},
        {200, R"({"access_token":"A","expires_in":3600})", "invalidResponse: Invalid response from server"},
        {200, R"({"access_token":1,"refresh_token":"R","expires_in":3600})",
         "invalidResponse: Invalid response from server"},
        // Error statuses: the first string of message, msg, error_description, error, in
        // the shapes the auth server and the gateway in front of it answer with.
        {400, R"({"error":"invalid_grant","error_description":"Invalid login credentials"})",
         "serverError: Invalid login credentials"},
        {400, R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})",
         "serverError: Invalid login credentials"},
        {401, R"({"message":"Invalid API key","hint":"Double check your project's anon key."})",
         "serverError: Invalid API key"},
        {400, R"({"error_description":"from description","msg":"from msg","message":"from message"})",
         "serverError: from message"},
        {400, R"({"error_description":"from description","msg":"from msg"})", "serverError: from msg"},
        {400, R"({"message":"","error":"from error"})", "serverError: from error"},
        // An unconfirmed address gets our guidance, in both shapes.
        {400, R"({"code":400,"error_code":"email_not_confirmed","msg":"Email not confirmed"})",
         "confirmationRequired: Check your email for a confirmation link, then sign in."},
        {400, R"({"error":"invalid_grant","error_description":"Email not confirmed"})",
         "confirmationRequired: Check your email for a confirmation link, then sign in."},
        {422, R"({"msg":"Password too short"})", "serverError: Password too short"},
        {422, R"({"error":"bad"})", "serverError: bad"},
        {422, R"({"error_description":5,"msg":"from msg"})", "serverError: from msg"},
        {422, R"({})", "serverError: The service answered with an error (HTTP 422)"},
        {422, R"({"error_description":5})", "serverError: The service answered with an error (HTTP 422)"},
        {400, "{" + tokens + "}", "serverError: The service answered with an error (HTTP 400)"},
        // An empty text is passed over: the next member, else the status.
        {422, R"({"code":422,"error_code":"validation_failed","msg":""})",
         "serverError: The service answered with an error (HTTP 422)"},
        {400, R"({"error_description":"","error":"invalid_grant"})", "serverError: invalid_grant"},
        {500, R"([{"error":"x"}])", "invalidResponse: Invalid response from server"},
        // Not an HTTP status at all.
        {0, "{" + tokens + "}", "invalidResponse: Invalid response from server"},
    };
    // The parser is static and takes the current time as an argument, so the rows need no request.
    // Status and body are printed on failure because the rows have no names.
    for (const auto& c : cases)
        EXPECT_EQ(outcome(AuthManager::parseAuthResponse(answer(c.status, c.body), wallTimeFromSeconds(kNow))),
                  c.expected)
            << c.status << " " << c.body;
}

// An error page (a gateway's HTML 502) is named by its status; only a success status
// with a body that is not JSON gets the parser's words.
TEST_F(AuthManagerTest, BodiesThatAreNotJSONFailWithTheStatusOrWithASuccessTheParsersError) {
    for (int status : {200, 400, 502}) {
        // An empty body counts as not JSON too, and so does an object cut off in the middle.
        for (const std::string body : {"<html><body>Bad Gateway</body></html>", "", "{\"a\":"}) {
            auto r = AuthManager::parseAuthResponse(answer(status, body), wallTimeFromSeconds(kNow));
            // Stops before failure() is asked of a result that holds a session.
            ASSERT_FALSE(r.ok());
            if (status == 200) {
                EXPECT_TRUE(std::holds_alternative<JSONError>(r.failure())) << status << " " << body;
                // Only a part of the sentence is looked for, since the rest gives the position of
                // the parse error and differs from body to body.
                EXPECT_NE(r.errorDescription().find("not valid JSON"), std::string::npos) << r.errorDescription();
            } else {
                EXPECT_EQ(outcome(r),
                          "serverError: The service answered with an error (HTTP " + std::to_string(status) + ")")
                    << body;
            }
        }
    }
}

// A number beyond double's range makes the JSON library throw out_of_range, not a parse
// error; it must fail as an answer we cannot read, never end the program.
TEST_F(AuthManagerTest, NumbersBeyondRangeFailAsInvalidAnswers) {
    // An error status does not help here, unlike with plain text that is not JSON.
    // {"code":1e999,"msg":"m"} fails as a whole because of a member nobody needs, so its msg is
    // not shown. The 1e300 in the earlier table is different: it fits a double and is refused
    // later as a lifetime.
    for (int status : {200, 400, 422})
        for (const std::string body :
             {R"({"access_token":"A","refresh_token":"R","expires_in":1e999})", R"({"expires_in":-1e999})",
              R"([1e999])", "1E400", R"({"code":1e999,"msg":"m"})"}) {
            auto r = AuthManager::parseAuthResponse(answer(status, body), wallTimeFromSeconds(kNow));
            EXPECT_EQ(outcome(r), "invalidResponse: Invalid response from server") << status << " " << body;
        }
}

// The error description is logged and shown: it never quotes the answer, which can hold a
// token cut off mid-way.
TEST_F(AuthManagerTest, MalformedAnswersNeverQuoteTheirTextInTheError) {
    // Two pieces joined by a dot, with different beginnings, so the checks below can look for each
    // piece separately.
    const std::string secret = "eyJhbGciOiJIUzI1NiJ9.c2VjcmV0LXRva2Vu";
    const std::string bodies[] = {
        R"({"access_token":")" + secret,                              // truncated inside the token
        R"({"access_token":")" + secret + R"(","refresh_token":"r)",  // truncated in the next one
        R"({"access_token":)" + secret + "}",                         // unquoted
        R"({"access_token":")" + secret + R"(\q"})",                  // bad escape after it
        R"({"access_token":")" + secret + "\n\"}",                    // raw line break inside
    };
    for (const auto& body : bodies) {
        for (int status : {200, 400}) {
            auto r = AuthManager::parseAuthResponse(answer(status, body), wallTimeFromSeconds(kNow));
            ASSERT_FALSE(r.ok()) << body;
            const auto d = r.errorDescription();
            // Searching for the first characters of each piece also catches a message that quotes
            // only part of the token.
            EXPECT_EQ(d.find("eyJ"), std::string::npos) << d;
            EXPECT_EQ(d.find("c2Vj"), std::string::npos) << d;
            if (status == 200) {
                // rfind with position 0 can match only at the very start, so this is a "starts
                // with" check. The line number and what follows it are left open.
                EXPECT_EQ(d.rfind("The server's answer is not valid JSON (parse error at line ", 0), 0u) << d;
            }
        }
    }
}

TEST_F(AuthManagerTest, AnswersPastTheCapAreNotReadAndTheClientIsToldTheCap) {
    const std::string tokens = R"("access_token":"A","refresh_token":"R","expires_in":60)";
    // The filler alone is as long as the cap, so the braces and tokens push the body over it. The
    // body is otherwise valid and would give a session, so its size is the only reason for the
    // failure.
    const std::string padding = R"(,"pad":")" + std::string(AuthManager::kMaxResponseBytes, 'x') + "\"";
    EXPECT_EQ(
        outcome(AuthManager::parseAuthResponse(answer(200, "{" + tokens + padding + "}"), wallTimeFromSeconds(kNow))),
        "invalidResponse: Invalid response from server");

    auth.signIn("a@b.c", "pw", [](auto) {});
    auth.refreshToken("r", [](auto) {});
    // Without this count the loop below would pass on an empty list, having checked nothing.
    ASSERT_EQ(http->requests().size(), 2u);
    for (const auto& request : http->requests()) EXPECT_EQ(request.maxResponseBytes, AuthManager::kMaxResponseBytes);
}

TEST_F(AuthManagerTest, SignInAndRefreshDeliverTheParsedSessionOrTheTransportError) {
    // Both callbacks append to one list, so the index follows the order in which answers are
    // delivered: the session first, then the refused connection.
    std::vector<AuthResult<AuthSession>> results;
    auth.signIn("a@b.c", "pw", [&](auto r) { results.push_back(r); });
    auth.refreshToken("r", [&](auto r) { results.push_back(r); });
    http->respond(200, R"({"access_token":"A","refresh_token":"R","expires_in":60,"user":{"id":"u","email":"e"}})");
    http->failTransport("Connection refused");

    ASSERT_EQ(results.size(), 2u);
    ASSERT_TRUE(results[0].ok());
    // The expiry is the time passed in plus expires_in, here 1700000060.75. EXPECT_DOUBLE_EQ
    // leaves room for tiny rounding in the conversion to a clock time and back.
    EXPECT_DOUBLE_EQ(secondsSince1970(results[0].value().expiresAt), kNow + 60);
    EXPECT_EQ(outcome(results[0]), "session A R 60 [u] [e]");
    EXPECT_EQ(outcome(results[1]), "transport: Connection refused");
}

TEST_F(AuthManagerTest, ResetPasswordSucceedsOnlyOn2xxAndOtherwiseGivesTheServersText) {
    // Success is narrower here than for sessions: 302 fails, though parseAuthResponse accepts
    // statuses up to 399. A 2xx body is not examined, so "not json" still succeeds. Without a
    // usable text from the server, a fixed sentence is given instead of the status number.
    const struct {
        int status;
        std::string body;
        std::string expected;
    } cases[] = {
        {200, "", "ok"},
        {204, "", "ok"},
        {299, "not json", "ok"},
        {302, "", "serverError: Failed to send reset email"},
        // The server's own words when it gave some.
        {400, R"({"msg":"rate limited"})", "serverError: rate limited"},
        {429,
         R"({"code":429,"error_code":"over_email_send_rate_limit","msg":"For security purposes, you can only request this after 42 seconds."})",
         "serverError: For security purposes, you can only request this after 42 seconds."},
        {400, R"({"msg":5})", "serverError: Failed to send reset email"},
        {500, "<html>", "serverError: Failed to send reset email"},
        {0, "", "serverError: Failed to send reset email"},
    };
    for (const auto& c : cases) {
        // Starts empty for each row, so a callback that did not run shows up as a mismatch instead
        // of passing on the previous row's text.
        std::string got;
        auth.resetPassword("a@b.c", [&](AuthResult<AuthNothing> r) {
            got = r.ok() ? "ok" : failureClass(r.failure()) + ": " + r.errorDescription();
        });
        // Each request is answered before the next row sends one, and the callback writes to got,
        // so the answer must come before got goes out of scope.
        http->respond(c.status, c.body);
        EXPECT_EQ(got, c.expected) << c.status;
    }
    std::string transport;
    auth.resetPassword("a@b.c", [&](AuthResult<AuthNothing> r) { transport = r.errorDescription(); });
    http->failTransport("Host not found");
    EXPECT_EQ(transport, "Host not found");
}

TEST_F(AuthManagerTest, GoogleSignInAddressHasItsThreeEncodedQueryItems) {
    // Without arguments the callback address is sent as configured, with no state and no code
    // challenge.
    EXPECT_EQ(auth.getGoogleOAuthURL(),
              "https://auth.example.com/auth/v1/authorize?provider=google"
              "&redirect_to=https%3A%2F%2Fexample.com%2Fauth%2Fcallback%2F&_t=1700000000");
    // The state becomes part of the callback address before that address is encoded:
    // "/callback/?state=0a1b" turns into "%2Fcallback%2F%3Fstate%3D0a1b". It therefore belongs to
    // redirect_to and is not a query item of the authorize address itself. The "-" and "_" of the
    // challenge need no escaping.
    EXPECT_EQ(auth.getGoogleOAuthURL("0a1b", "E9Mel-_"),
              "https://auth.example.com/auth/v1/authorize?provider=google"
              "&redirect_to=https%3A%2F%2Fexample.com%2Fauth%2Fcallback%2F%3Fstate%3D0a1b"
              "&code_challenge=E9Mel-_&code_challenge_method=s256&_t=1700000000");
    // This callback address already has a query, so the state must be joined with "&" (%26) and
    // not a second "?". The zero clock shows that _t=0 is still written.
    AuthManager withQuery{http, "https://a.example", "k", "https://example.com/cb?x=1",
                          [] { return wallTimeFromSeconds(0); }};
    EXPECT_EQ(withQuery.getGoogleOAuthURL("s", "c"),
              "https://a.example/auth/v1/authorize?provider=google"
              "&redirect_to=https%3A%2F%2Fexample.com%2Fcb%3Fx%3D1%26state%3Ds"
              "&code_challenge=c&code_challenge_method=s256&_t=0");
}

// The example of the code exchange's own definition (RFC 7636, appendix B), and the shape of
// any challenge: 43 characters of base64url, no padding.
TEST_F(AuthManagerTest, CodeChallengeIsTheUnpaddedBase64urlOfTheVerifiersSHA256) {
    EXPECT_EQ(AuthManager::pkceCodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const auto challenge = AuthManager::pkceCodeChallenge(std::string(64, 'f'));
    // SHA-256 gives 256 bits: 42 groups of six make 252, and the last four bits need one more
    // character. Padding would bring it to 44.
    EXPECT_EQ(challenge.size(), 43u);
    EXPECT_EQ(challenge.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
}

TEST_F(AuthManagerTest, CodeExchangePostsTheCodeAndVerifierAndReadsTheSession) {
    std::string got;
    auth.exchangeCodeForSession("c0de-1", "v3rifier", [&](AuthResult<AuthSession> r) { got = outcome(r); });
    http->respond(200, R"({"access_token":"A","refresh_token":"R","expires_in":3600,"user":{"id":"u","email":"e@x"}})");

    // back() is the request just sent, copied so that the second exchange below cannot affect it.
    auto request = http->requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://auth.example.com/auth/v1/token?grant_type=pkce");
    EXPECT_EQ(request.headers, (Headers{{"Content-Type", "application/json"}, {"apikey", "anon-key"}}));
    EXPECT_EQ(request.body, R"({"auth_code":"c0de-1","code_verifier":"v3rifier"})");
    EXPECT_EQ(got, "session A R 3600 [u] [e@x]");

    // got still holds the first session, which differs from the text expected next, so a callback
    // that stays silent cannot pass.
    auth.exchangeCodeForSession("c0de-1", "v3rifier", [&](AuthResult<AuthSession> r) { got = outcome(r); });
    http->respond(
        404,
        R"({"code":404,"error_code":"flow_state_not_found","msg":"invalid flow state, no valid flow state found"})");
    EXPECT_EQ(got, "serverError: invalid flow state, no valid flow state found");
}

TEST_F(AuthManagerTest, CallbackParametersFollowTheFragmentRules) {
    // The stray "&" at both ends give empty pieces, which must do no harm. A name ends at the
    // first "=", so "x==y" is x with the value "=y", and state2 must not be taken for state. A
    // present but empty value counts as missing, and a broken escape like %zz stays as written.
    const std::string f = "&state=a%20b&x==y&state2=&access_token=t&state=c%2Bd&";
    EXPECT_EQ(AuthManager::callbackParameter(f, "state"), "c+d");  // the later one wins, decoded
    EXPECT_EQ(AuthManager::callbackParameter(f, "x"), "=y");
    EXPECT_EQ(AuthManager::callbackParameter(f, "state2"), std::nullopt);
    EXPECT_EQ(AuthManager::callbackParameter(f, "missing"), std::nullopt);
    EXPECT_EQ(AuthManager::callbackParameter("state=%zz", "state"), "%zz");
}

// A callback is a code, the service's error redirect, or refused for the tokens it carries
// (the address has been on a command line).
TEST_F(AuthManagerTest, CallbacksAreReadAsCodeErrorOrRefusedTokens) {
    using Kind = AuthManager::OAuthCallback::Kind;
    // Tokens are looked at first, then an error, then a code, and the fields of the losing kinds
    // stay empty: "code=c&refresh_token=R" does not hand out the code. An error_code alone is
    // enough for an error. A "+" is read as a space and %2B as a plus. Names are case-sensitive,
    // and an empty code is invalid.
    const struct {
        std::string parameters;
        Kind kind;
        std::string code, error, errorCode, description;
    } cases[] = {
        {"code=4a7e-91&state=s", Kind::code, "4a7e-91", "", "", ""},
        {"state=s&code=a%2Bb", Kind::code, "a+b", "", "", ""},
        {"error=access_denied&error_code=provider_email_needs_verification"
         "&error_description=Unverified+email+with+google.&state=s",
         Kind::error, "", "access_denied", "provider_email_needs_verification", "Unverified email with google."},
        {"error=server_error&error_description=Error%20getting%20user%20email%2B%20from%20external%20provider",
         Kind::error, "", "server_error", "", "Error getting user email+ from external provider"},
        {"error_code=bad_oauth_state", Kind::error, "", "", "bad_oauth_state", ""},
        // An error beats a code: the service never sends both, and failing is the safe reading.
        {"code=c&error=access_denied", Kind::error, "", "access_denied", "", ""},
        // Tokens are refused whatever else is there.
        {"access_token=A&refresh_token=R&expires_in=3600&state=s", Kind::tokens, "", "", "", ""},
        {"code=c&refresh_token=R", Kind::tokens, "", "", "", ""},
        {"access_token=A", Kind::tokens, "", "", "", ""},
        {"", Kind::invalid, "", "", "", ""},
        {"state=s", Kind::invalid, "", "", "", ""},
        {"code=&state=s", Kind::invalid, "", "", "", ""},
        {"CODE=c", Kind::invalid, "", "", "", ""},
    };
    for (const auto& c : cases) {
        const auto callback = AuthManager::readOAuthCallback(c.parameters);
        EXPECT_EQ(callback.kind, c.kind) << c.parameters;
        EXPECT_EQ(callback.code, c.code) << c.parameters;
        EXPECT_EQ(callback.error, c.error) << c.parameters;
        EXPECT_EQ(callback.errorCode, c.errorCode) << c.parameters;
        EXPECT_EQ(callback.errorDescription, c.description) << c.parameters;
    }
}

TEST_F(AuthManagerTest, TokenPayloadsAreReadLenientlyAndNeverFail) {
    // Unreadable input gives empty claims instead of a failure, and each claim stands alone: a
    // missing sub does not cost the email. A claim that is not a string is treated as absent.
    const struct {
        std::string token;
        JWTClaims expected;
    } cases[] = {
        {jwt(R"({"sub":"u-1","email":"a@b.c"})"), {"u-1", "a@b.c"}},
        {"h.." + base64url(R"({"sub":"u-2"})") + "..",
         {"u-2", ""}},                                            // empty pieces dropped: the payload is the 2nd piece
        {".." + base64url(R"({"sub":"u-2"})") + "..", {"", ""}},  // only one piece
        {"h." + base64url(R"({"sub":"u-3"})"), {"u-3", ""}},
        {"h." + base64url(R"({"sub":"~~~???"})"), {"~~~???", ""}},  // "-" and "_" in the payload
        {jwt(R"({"sub":5,"email":["x"]})"), {"", ""}},
        {jwt(R"({"email":"only@mail"})"), {"", "only@mail"}},
        {jwt(R"([1])"), {"", ""}},
        {"nodots", {"", ""}},
        {"h.!!!!.s", {"", ""}},
        {"h.a.s", {"", ""}},  // one character pads to "a===": not base64
        {"h." + base64url("not json") + ".s", {"", ""}},
        {"", {"", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(AuthManager::decodeJWT(c.token), c.expected) << c.token;
}

TEST_F(AuthManagerTest, PayloadsArePaddedToAMultipleOfFour) {
    // {"sub":"abcdef"} encodes to 22 characters (two "=" added); {"sub":"abcdefgh"} to 24 (none).
    const std::string twentyTwo = base64url(R"({"sub":"abcdef"})");
    const std::string twentyFour = base64url(R"({"sub":"abcdefgh"})");
    // These sizes are what makes the two cases different, so a changed payload or encoder must
    // stop the test here instead of quietly testing the same case twice.
    ASSERT_EQ(twentyTwo.size(), 22u);
    ASSERT_EQ(twentyFour.size(), 24u);

    EXPECT_EQ(AuthManager::decodeJWT("h." + twentyTwo + ".s").userId, "abcdef");
    EXPECT_EQ(AuthManager::decodeJWT("h." + twentyFour + ".s").userId, "abcdefgh");
    // A payload that already carries its padding is 24 characters long and must be decoded without
    // adding more.
    EXPECT_EQ(AuthManager::decodeJWT("h." + twentyTwo + "==.s").userId, "abcdef");
}

}  // namespace
}  // namespace parlovo
