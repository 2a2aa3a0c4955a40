#pragma once
// Client of the auth service's REST interface under "/auth/v1/": password sign-in, token
// refresh, password-reset mail, the Google sign-in address, its callback and code exchange.
// Immutable after construction, so any number of operations may run at once from any
// thread. The network operations return at once; their completion runs on the HTTP
// client's thread (never the main thread), exactly once. Nothing is logged and nothing is
// retried here: callers decide what to show.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "account/AuthSession.h"
#include "platform/HttpClient.h"

namespace parlovo {

struct JWTClaims {
    std::string userId;  // claim "sub"
    std::string email;   // claim "email"
    bool operator==(const JWTClaims&) const = default;
};

class AuthManager {
public:
    // supabaseURL: scheme and host, no trailing slash. supabaseAnonKey: sent as "apikey".
    // oauthCallbackURL: the "redirect_to" of the Google sign-in address.
    AuthManager(std::shared_ptr<HttpClient> http, std::string supabaseURL, std::string supabaseAnonKey,
                std::string oauthCallbackURL, WallClock clock = systemWallClock());

    // Longer answers are not read (the HTTP client cuts them off) and fail as invalid.
    static constexpr std::size_t kMaxResponseBytes = 1024 * 1024;

    const std::string& supabaseURL() const { return supabaseURL_; }
    const std::string& supabaseAnonKey() const { return supabaseAnonKey_; }

    using SessionCompletion = std::function<void(AuthResult<AuthSession>)>;
    void signIn(const std::string& email, const std::string& password, SessionCompletion completion) const;
    // A new session for the refresh token; the caller replaces the stored one with it.
    void refreshToken(const std::string& refreshToken, SessionCompletion completion) const;
    // Succeeds on any 2xx answer, whatever its body; else serverError with the service's text
    // (as parseAuthResponse reads it), or "Failed to send reset email" when it gave none.
    void resetPassword(const std::string& email, std::function<void(AuthResult<AuthNothing>)> completion) const;

    // supabaseURL + "/auth/v1/authorize?provider=google&redirect_to=…&_t=<seconds since 1970>".
    std::string getGoogleOAuthURL() const;
    // The browser sign-in by code exchange: `state` is added to the callback address
    // ("…/auth/callback/?state=<state>"), which the callback page hands back with the code,
    // so that the program can tell its own sign-in from one a web page started; the code
    // challenge (S256) binds the code to the verifier only this process holds. The callback
    // then carries a one-time code that is worthless without the verifier, never a token:
    // the callback reaches us as a command line, which every local user can read.
    std::string getGoogleOAuthURL(const std::string& state, const std::string& codeChallenge) const;
    // The session for a browser sign-in's code: "/auth/v1/token?grant_type=pkce" with
    // "auth_code" and "code_verifier".
    void exchangeCodeForSession(const std::string& authCode, const std::string& codeVerifier,
                                SessionCompletion completion) const;
    // base64url(SHA-256(verifier)) without padding.
    static std::string pkceCodeChallenge(const std::string& verifier);

    // What a callback address's parameters (its fragment or query) say.
    struct OAuthCallback {
        enum class Kind {
            code,    // a sign-in code to exchange
            error,   // the auth service's error redirect
            tokens,  // a session in the address itself: refused, it has been on a command line
            invalid  // none of these
        };
        Kind kind = Kind::invalid;
        std::string code;
        std::string error;             // "error", e.g. "access_denied"
        std::string errorCode;         // "error_code", may be empty
        std::string errorDescription;  // "error_description", may be empty
    };
    static OAuthCallback readOAuthCallback(const std::string& parameters);
    // One parameter of the callback's fragment (or query), split and decoded by the same
    // rules as readOAuthCallback; nullopt when absent.
    static std::optional<std::string> callbackParameter(const std::string& fragment, const std::string& key);

    // The answer to a sign-in or refresh request, read as a session.
    AuthResult<AuthSession> parseAuthResponse(const HttpResponse& response) const;
    // The same, with `now` as the moment of parsing.
    static AuthResult<AuthSession> parseAuthResponse(const HttpResponse& response, WallTime now);
    // Two claims of a JSON Web Token's payload, signature unchecked; empty strings when
    // the token cannot be read.
    static JWTClaims decodeJWT(const std::string& token);

private:
    HttpRequest makeRequest(const std::string& pathAndQuery, const std::string& body) const;

    std::shared_ptr<HttpClient> http_;
    std::string supabaseURL_;
    std::string supabaseAnonKey_;
    std::string oauthCallbackURL_;
    WallClock clock_;
};

// Helpers of the parsing rules, public for tests and fuzzers.
namespace auth_detail {
// Percent-decodes into out; false when an escape is malformed or the result is not UTF-8.
// "+" stays "+".
bool percentDecode(const std::string& in, std::string& out);
bool isValidUTF8(const std::string& s);
// Standard base64 with padding; false on any character outside the alphabet or bad padding.
bool base64Decode(const std::string& in, std::string& out);
// [+|-]digits, fitting a signed 64-bit value, nothing else.
bool parseStrictInt64(const std::string& in, std::int64_t& out);
}  // namespace auth_detail

}  // namespace parlovo
