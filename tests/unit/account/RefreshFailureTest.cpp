// Which answers to a token refresh end the session: the auth service's answer as it comes
// over HTTP, read by AuthManager, then classified.
#include "account/RefreshFailure.h"

#include <gtest/gtest.h>

#include "account/AuthManager.h"

namespace parlovo {
namespace {

// Each answer goes through parseAuthResponse before it is classified, so a change in what the
// parser keeps of an error can break these rows even if the classifier is untouched.
TEST(RefreshFailureTest, OnlyAnAnswerRefusingTheRefreshTokenItselfEndsTheSession) {
    // Status and text decide together. The invalid_grant that ends the session with 400 or 401
    // does not with 403 or 500, while session_not_found and user_not_found do end it with 403. For
    // validation_failed the message decides: "Refresh token is not valid" is a refusal,
    // "Unsupported grant type" is not.
    const struct {
        // Labels the row in failure messages and also serves as the transport error text in the
        // rows without a connection.
        const char* name;
        bool transportOk;
        int status;
        std::string body;
        // TokenRefused means the session is over, and Transient means it is kept. An answer that
        // does not clearly reject the token belongs under Transient, since a wrong refusal would
        // sign the user out.
        RefreshFailure expected;
    } cases[] = {
        // Refused: the token is spent, revoked or unknown.
        {"oauth shape, already used", true, 400,
         R"({"error":"invalid_grant","error_description":"Invalid Refresh Token: Already Used"})",
         RefreshFailure::TokenRefused},
        {"oauth shape, not found", true, 400,
         R"({"error":"invalid_grant","error_description":"Invalid Refresh Token: Refresh Token Not Found"})",
         RefreshFailure::TokenRefused},
        {"code shape, not found", true, 400,
         R"({"code":400,"error_code":"refresh_token_not_found","msg":"Invalid Refresh Token: Refresh Token Not Found"})",
         RefreshFailure::TokenRefused},
        {"code shape, already used", true, 400,
         R"({"code":400,"error_code":"refresh_token_already_used","msg":"Invalid Refresh Token: Already Used"})",
         RefreshFailure::TokenRefused},
        {"401 invalid_grant", true, 401, R"({"error":"invalid_grant"})", RefreshFailure::TokenRefused},
        {"message only", true, 400, R"({"msg":"Refresh Token Not Found"})", RefreshFailure::TokenRefused},
        // Refused too: a token the server calls malformed, none at all, or a session or user gone.
        {"malformed token", true, 400,
         R"({"code":400,"error_code":"validation_failed","msg":"Refresh token is not valid"})",
         RefreshFailure::TokenRefused},
        {"missing token, oauth shape", true, 400,
         R"({"error":"invalid_request","error_description":"refresh_token required"})", RefreshFailure::TokenRefused},
        {"session gone", true, 403,
         R"({"code":403,"error_code":"session_not_found","msg":"Session from session_id claim in JWT does not exist"})",
         RefreshFailure::TokenRefused},
        {"session expired", true, 400, R"({"code":400,"error_code":"session_expired","msg":"Session expired"})",
         RefreshFailure::TokenRefused},
        {"user banned", true, 400, R"({"code":400,"error_code":"user_banned","msg":"User is banned"})",
         RefreshFailure::TokenRefused},
        {"user gone", true, 403,
         R"({"code":403,"error_code":"user_not_found","msg":"User from sub claim in JWT does not exist"})",
         RefreshFailure::TokenRefused},
        // Kept: nothing says the token is bad.
        {"no connection", false, 0, "", RefreshFailure::Transient},
        {"time-out", false, 0, "", RefreshFailure::Transient},
        {"500 naming the token", true, 500,
         R"({"error":"invalid_grant","error_description":"Invalid Refresh Token: Already Used"})",
         RefreshFailure::Transient},
        {"502 from a proxy, HTML", true, 502, "<html>Bad Gateway</html>", RefreshFailure::Transient},
        {"503 JSON", true, 503, R"({"msg":"Service Unavailable"})", RefreshFailure::Transient},
        {"429 rate limit", true, 429, R"({"error_code":"over_request_rate_limit","msg":"Too many requests"})",
         RefreshFailure::Transient},
        {"403 naming the token", true, 403, R"({"error":"invalid_grant"})", RefreshFailure::Transient},
        {"401 wrong anon key", true, 401, R"({"message":"Invalid API key"})", RefreshFailure::Transient},
        {"400 about something else", true, 400, R"({"error":"bad_json","error_description":"Could not parse"})",
         RefreshFailure::Transient},
        {"200 without a session", true, 200, R"({"access_token":"x"})", RefreshFailure::Transient},
        {"validation about something else", true, 400,
         R"({"code":400,"error_code":"validation_failed","msg":"Unsupported grant type"})", RefreshFailure::Transient},
        {"session gone, but a 500", true, 500, R"({"code":500,"error_code":"session_not_found","msg":"x"})",
         RefreshFailure::Transient},
        {"gateway shape", true, 502,
         R"({"message":"An invalid response was received from the upstream server","hint":"try later"})",
         RefreshFailure::Transient},
        {"rate limited, new shape", true, 429,
         R"({"code":429,"error_code":"over_request_rate_limit","msg":"Request rate limit reached"})",
         RefreshFailure::Transient},
    };
    for (const auto& c : cases) {
        HttpResponse response;
        response.transportOk = c.transportOk;
        // A successful transport leaves the error text empty. For a failed one, such as
        // "time-out", the status stays 0 and the body empty, so only transportOk tells the parser
        // what happened.
        response.transportError = c.transportOk ? "" : c.name;
        response.status = c.status;
        response.body = c.body;

        // The time is needed only to work out an expiry, and as no row yields a session its value
        // does not affect the outcome.
        const auto result = AuthManager::parseAuthResponse(response, wallTimeFromSeconds(1700000000));

        // Every row must fail to parse as a session, including the one with status 200, whose body
        // lacks the refresh token and the lifetime. ASSERT leaves the whole test, so later rows
        // are not run after a failure here.
        ASSERT_FALSE(result.ok()) << c.name;
        // EXPECT lets the loop go on, so one run lists all the wrongly classified rows by name.
        EXPECT_EQ(classifyRefreshFailure(result.failure()), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace parlovo
