/*
 * Sends account operations to an auth service as JSON POSTs and turns the answers into a session
 * or a typed failure. signIn, refreshToken and exchangeCodeForSession differ only in path and
 * body; their HTTP callbacks hand the answer to the static parseAuthResponse. resetPassword reads
 * its own answer, since it expects no session. A browser sign-in runs in order: pkceCodeChallenge
 * feeds getGoogleOAuthURL, readOAuthCallback sorts the returned parameters, and
 * exchangeCodeForSession sends the code with the same verifier. The decoding helpers report bad
 * input through a false or empty result.
 */
#include "account/AuthManager.h"

#include <openssl/sha.h>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/PercentEncoding.h"
#include "base/Utf8.h"

namespace parlovo {

using nlohmann::json;

WallClock systemWallClock() {
    return [] { return WallTime(std::chrono::system_clock::now()); };
}

std::string AuthError::description() const {
    switch (kind) {
        case Kind::serverError:
            return message;
        case Kind::networkError:
            return message;
        case Kind::invalidResponse:
            return "Invalid response from server";
        case Kind::confirmationRequired:
            return "Check your email for a confirmation link, then sign in.";
    }
    // Reached only when kind holds a value outside the enumeration; without it the function could
    // end without returning a string.
    return "Invalid response from server";
}

std::string describe(const AuthFailure& failure) {
    return std::visit(
        [](const auto& f) -> std::string {
            // AuthError has a description() method while the other two alternatives have a data
            // member of that name, so the choice must be made at compile time: with a plain if,
            // neither branch would compile for every type.
            if constexpr (std::is_same_v<std::decay_t<decltype(f)>, AuthError>)
                return f.description();
            else
                return f.description;
        },
        failure);
}

namespace auth_detail {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool isValidUTF8(const std::string& s) { return utf8::isValid(s); }

// Works on a local string and moves it to out only at the end, so a false return leaves out
// untouched. callbackParameters relies on this to keep the raw value.
bool percentDecode(const std::string& in, std::string& out) {
    std::string result;
    result.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            result += in[i];
            continue;
        }
        // Two more characters must follow the "%". In "a%41" (size 4, "%" at 1) index 3 still
        // exists; in "a%4" it does not, and the input is refused.
        if (i + 2 >= in.size()) return false;
        const int hi = hexValue(in[i + 1]);
        const int lo = hexValue(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        result += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Checked on the whole result, because one character may span several escapes: "%C3%A9" is
    // valid only once both bytes are joined.
    if (!isValidUTF8(result)) return false;
    out = std::move(result);
    return true;
}

// Empty input succeeds with an empty result. As in percentDecode, out changes only on success.
bool base64Decode(const std::string& in, std::string& out) {
    if (in.size() % 4 != 0) return false;
    std::size_t padding = 0;
    if (!in.empty() && in.back() == '=') ++padding;
    // Tested independently of the last character. For "QQ=A" it counts one padding character, the
    // loop then covers "QQ=" and meets the "=", so the input is still refused.
    if (in.size() >= 2 && in[in.size() - 2] == '=') ++padding;
    std::string result;
    result.reserve(in.size() / 4 * 3);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < in.size() - padding; ++i) {
        const char c = in[i];
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            return false;  // includes a "=" before the padding
        // Old bits fall off the top of the unsigned buffer harmlessly: at most 12 bits are pending
        // here, and the output step masks out a single byte.
        buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        // For "TW" the values are 19 and 22: the buffer holds 19 * 64 + 22 = 1238 with 12 bits
        // pending, so 1238 >> 4 = 77 ("M") goes out and 4 bits wait for the next character.
        if (bits >= 8) {
            bits -= 8;
            result += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    out = std::move(result);
    return true;
}

bool parseStrictInt64(const std::string& in, std::int64_t& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < in.size() && (in[i] == '+' || in[i] == '-')) negative = in[i++] == '-';
    // Refuses empty input and a sign with no digits after it.
    if (i == in.size()) return false;
    // Accumulate as a negative number so that the minimum value fits.
    std::int64_t value = 0;
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    for (; i < in.size(); ++i) {
        const char c = in[i];
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        // Tests for overflow before it can happen, since signed overflow is undefined. With value
        // at -922337203685477580, digit 8 gives the limit -922337203685477580 and passes, reaching
        // the minimum exactly; digit 9 gives -922337203685477579 (division truncates toward zero)
        // and is refused.
        if (value < (min + digit) / 10) return false;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so "9223372036854775808" fails here while the
        // same digits after a "-" are accepted.
        if (value == min) return false;
        value = -value;
    }
    out = value;
    return true;
}

}  // namespace auth_detail

namespace {

// "expires_in": an integer, or a number with an integral value that fits 64 bits.
bool integralSeconds(const json& v, std::int64_t& out) {
    // Must come before the is_number_integer test, which is also true for unsigned values: a
    // number above the signed maximum would otherwise be converted without the range check.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (v.is_number_integer()) {
        out = v.get<std::int64_t>();
        return true;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bounds are -2^63 and 2^63, both exact as doubles. The upper one is excluded because
        // 2^63 itself does not fit, and casting an out-of-range double is undefined. So 3600.0 is
        // accepted, 3600.5 is not.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return false;
        out = static_cast<std::int64_t>(d);
        return true;
    }
    return false;
}

// A missing member, a null and a value of another type all read as an empty string, so callers
// cannot tell them apart.
std::string stringMember(const json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The text of an error answer, from whichever shape the service (or a gateway in front of
// it) used: `message` (gateways), `msg` (the newer shape), `error_description` and `error`
// (the older OAuth shape). Empty when none is a non-empty string.
std::string errorText(const json& body) {
    // The order is the preference, and an empty string does not end the search: {"msg": "",
    // "error": "invalid_grant"} yields "invalid_grant".
    for (const char* name : {"message", "msg", "error_description", "error"}) {
        auto it = body.find(name);
        if (it != body.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
            return it->get<std::string>();
    }
    return {};
}

std::string statusText(int status) {
    return "The service answered with an error (HTTP " + std::to_string(status) + ")";
}

// The parser's own text without nlohmann's "[json.exception.parse_error.101] " tag, and
// without anything it quotes from the answer: its "last read: '…'" part (and a lexer message
// naming the text it met) can hold part of a token, and this text reaches the log.
std::string parserMessage(const json::parse_error& e) {
    std::string m = e.what();
    if (!m.empty() && m.front() == '[') {
        auto close = m.find("] ");
        if (close != std::string::npos) m.erase(0, close + 2);
    }
    // "parse error at line 1, column 30: syntax error while parsing value - …; last read: '…'"
    if (auto colon = m.find(": "); colon != std::string::npos) m.erase(colon);
    return "The server's answer is not valid JSON (" + m + ")";
}

}  // namespace

// An empty clock is replaced by the system one, because calling an empty std::function would throw
// when the time is needed.
AuthManager::AuthManager(std::shared_ptr<HttpClient> http, std::string supabaseURL, std::string supabaseAnonKey,
                         std::string oauthCallbackURL, WallClock clock)
    : http_(std::move(http)),
      supabaseURL_(std::move(supabaseURL)),
      supabaseAnonKey_(std::move(supabaseAnonKey)),
      oauthCallbackURL_(std::move(oauthCallbackURL)),
      clock_(clock ? std::move(clock) : systemWallClock()) {}

// The path is appended to the base address as it stands, so it must start with a slash and have
// its query already encoded.
HttpRequest AuthManager::makeRequest(const std::string& pathAndQuery, const std::string& body) const {
    HttpRequest r;
    r.method = "POST";
    r.url = supabaseURL_ + pathAndQuery;
    r.headers = {{"Content-Type", "application/json"}, {"apikey", supabaseAnonKey_}};
    r.body = body;
    r.timeoutSeconds = Seconds{60};
    // parseAuthResponse checks the same limit again on the body it receives.
    r.maxResponseBytes = kMaxResponseBytes;
    return r;
}

namespace {
// Compact JSON of string members. Text that is not UTF-8 cannot travel in JSON; it is
// replaced rather than thrown over (the service then refuses it as it would any wrong value).
std::string compactBody(const json& object) { return object.dump(-1, ' ', false, json::error_handler_t::replace); }
}  // namespace

void AuthManager::signIn(const std::string& email, const std::string& password, SessionCompletion completion) const {
    const auto body = compactBody(json{{"email", email}, {"password", password}});
    // The completion holds a copy of the clock, not this object: it may be gone by then.
    http_->send(makeRequest("/auth/v1/token?grant_type=password", body),
                [clock = clock_, completion = std::move(completion)](HttpResponse response) {
                    // The clock is read when the answer arrives, not when the request is sent, so
                    // expiresAt counts from the moment of parsing. The two-argument
                    // parseAuthResponse is static and needs no AuthManager.
                    completion(parseAuthResponse(response, clock()));
                });
}

void AuthManager::refreshToken(const std::string& refreshToken, SessionCompletion completion) const {
    const auto body = compactBody(json{{"refresh_token", refreshToken}});
    // Only the grant type and body differ from signIn; the answer has the same shape and takes the
    // same route through parseAuthResponse.
    http_->send(makeRequest("/auth/v1/token?grant_type=refresh_token", body),
                [clock = clock_, completion = std::move(completion)](HttpResponse response) {
                    completion(parseAuthResponse(response, clock()));
                });
}

void AuthManager::resetPassword(const std::string& email,
                                std::function<void(AuthResult<AuthNothing>)> completion) const {
    const auto body = compactBody(json{{"email", email}});
    http_->send(makeRequest("/auth/v1/recover", body), [completion = std::move(completion)](HttpResponse response) {
        // Comes first because without a completed exchange there is no status or body to judge.
        if (!response.transportOk) return completion(TransportError{response.transportError});
        if (response.status >= 200 && response.status <= 299) return completion(AuthNothing{});
        // The service's own words ("you can only request this after 42 seconds") say more.
        const json body = json::parse(response.body, nullptr, /*allow_exceptions=*/false);
        // With exceptions off, a body that is not JSON parses to a discarded value, which is not
        // an object. An HTML error page therefore ends in the fixed text below, still with its
        // HTTP status.
        std::string text = body.is_object() ? errorText(body) : std::string();
        AuthError error = AuthError::serverError(text.empty() ? "Failed to send reset email" : text);
        error.httpStatus = response.status;
        if (body.is_object()) error.code = stringMember(body, "error_code");
        completion(error);
    });
}

std::string AuthManager::getGoogleOAuthURL() const {
    const auto seconds = static_cast<std::int64_t>(std::trunc(secondsSince1970(clock_())));
    // The callback address is encoded as a whole, so that a "?" or "&" inside it stays part of
    // redirect_to instead of starting a parameter of the authorize request.
    return supabaseURL_ + "/auth/v1/authorize?provider=" + percentEncodeQueryValue("google") +
           "&redirect_to=" + percentEncodeQueryValue(oauthCallbackURL_) +
           "&_t=" + percentEncodeQueryValue(std::to_string(seconds));
}

std::string AuthManager::getGoogleOAuthURL(const std::string& state, const std::string& codeChallenge) const {
    const auto seconds = static_cast<std::int64_t>(std::trunc(secondsSince1970(clock_())));
    // A callback address that already has a query, such as "/cb?x=1", is extended with "&state=…";
    // one without gets "?state=…".
    const char joiner = oauthCallbackURL_.find('?') == std::string::npos ? '?' : '&';
    // The state is encoded twice, here as a value within the callback address and below as part of
    // redirect_to. The service undoes the outer layer, callbackParameters the inner one.
    const std::string callback = oauthCallbackURL_ + joiner + "state=" + percentEncodeQueryValue(state);
    return supabaseURL_ + "/auth/v1/authorize?provider=" + percentEncodeQueryValue("google") +
           "&redirect_to=" + percentEncodeQueryValue(callback) +
           "&code_challenge=" + percentEncodeQueryValue(codeChallenge) +
           "&code_challenge_method=" + percentEncodeQueryValue("s256") +
           "&_t=" + percentEncodeQueryValue(std::to_string(seconds));
}

// The verifier must be the one whose pkceCodeChallenge went into the sign-in address; under PKCE
// the service hashes it and compares it with that challenge.
void AuthManager::exchangeCodeForSession(const std::string& authCode, const std::string& codeVerifier,
                                         SessionCompletion completion) const {
    const auto body = compactBody(json{{"auth_code", authCode}, {"code_verifier", codeVerifier}});
    http_->send(makeRequest("/auth/v1/token?grant_type=pkce", body),
                [clock = clock_, completion = std::move(completion)](HttpResponse response) {
                    completion(parseAuthResponse(response, clock()));
                });
}

std::string AuthManager::pkceCodeChallenge(const std::string& verifier) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    // The URL-safe alphabet has "-" and "_" where standard base64 has "+" and "/".
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char byte : digest) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        // A loop rather than a single test, because 4 bits left over plus 8 new ones make 12,
        // enough for two characters.
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(buffer >> bits) & 0x3F];
        }
    }
    // The digest's 256 bits fill 42 characters and leave 4 bits, which are shifted left by 2 to
    // form the last one. The result thus has 43 characters for any verifier.
    if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 0x3F];
    return out;
}

AuthResult<AuthSession> AuthManager::parseAuthResponse(const HttpResponse& response) const {
    return parseAuthResponse(response, clock_());
}

// The order of the checks decides the failure a caller sees: transport first, then status range
// and size, then JSON syntax, then the service's own error, and last the session members.
AuthResult<AuthSession> AuthManager::parseAuthResponse(const HttpResponse& response, WallTime now) {
    if (!response.transportOk) return TransportError{response.transportError};
    if (response.status < 100 || response.status > 999) return AuthError::invalidResponse();
    if (response.body.size() > kMaxResponseBytes) return AuthError::invalidResponse();

    json body;
    try {
        body = json::parse(response.body);
    } catch (const json::parse_error& e) {
        // A gateway's or proxy's page (HTML 502): its status says more than the parser.
        if (response.status >= 400) {
            // An HTML page with status 502 becomes "The service answered with an error (HTTP
            // 502)". Below 400 the status tells nothing about the fault, so the parser's position
            // is reported instead.
            AuthError error = AuthError::serverError(statusText(response.status));
            error.httpStatus = response.status;
            return error;
        }
        return JSONError{parserMessage(e)};
    } catch (const json::exception&) {
        // A number beyond double's range ("1e999") is out_of_range, not a parse_error.
        return AuthError::invalidResponse();
    }
    // Valid JSON such as an array, a string or null stops here, whatever the status; the member
    // lookups below need an object.
    if (!body.is_object()) return AuthError::invalidResponse();

    if (response.status >= 400) {
        const std::string text = errorText(body);
        AuthError error = AuthError::serverError(text.empty() ? statusText(response.status) : text);
        // What a caller needs to tell a refused token from a service in trouble.
        error.httpStatus = response.status;
        // "error_code" wins over the older "error", and the first one that is a string ends the
        // search. {"error": "invalid_grant"} gives the code "invalid_grant".
        for (const char* name : {"error_code", "error"}) {
            auto it = body.find(name);
            if (it != body.end() && it->is_string()) {
                error.code = it->get<std::string>();
                break;
            }
        }
        // Our own guidance says what to do, where the server's words only say what is wrong.
        if (error.code == "email_not_confirmed" || text == "Email not confirmed") {
            // The message stays empty because description() has a fixed text for this kind; status
            // and code are carried over for callers that inspect them.
            AuthError confirm{AuthError::Kind::confirmationRequired, {}, error.httpStatus, error.code};
            return confirm;
        }
        return error;
    }

    auto access = body.find("access_token");
    auto refresh = body.find("refresh_token");
    auto expires = body.find("expires_in");
    AuthSession session;
    // Both tokens and the lifetime are required. The end() tests must precede the dereferences,
    // and integralSeconds, evaluated last, writes expiresIn straight into the session.
    if (access == body.end() || !access->is_string() || refresh == body.end() || !refresh->is_string() ||
        expires == body.end() || !integralSeconds(*expires, session.expiresIn))
        return AuthError::invalidResponse();
    session.accessToken = access->get<std::string>();
    session.refreshToken = refresh->get<std::string>();
    // The user is optional: if it is absent or not an object, the session is still returned with
    // userId and email empty.
    auto user = body.find("user");
    if (user != body.end() && user->is_object()) {
        session.userId = stringMember(*user, "id");
        session.email = stringMember(*user, "email");
    }
    // An expires_in of 3600 puts the expiry one hour after now. Counting in double seconds means a
    // huge value loses precision instead of overflowing; zero or a negative value gives a session
    // that has already expired.
    session.expiresAt = now + std::chrono::duration<double>(static_cast<double>(session.expiresIn));
    return session;
}

namespace {

// The callback's parameters: split at "&" (empty pieces dropped), each piece at its first
// "=" (a piece with an empty side is skipped); keys literal, values percent-decoded when
// that is valid, else kept as they are; a later key replaces an earlier one.
std::map<std::string, std::string> callbackParameters(const std::string& fragment) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    // For "a=1&b=2" (size 7) start goes 0, 4, 8 and the loop ends. When start equals the size,
    // after a trailing "&" or for empty input, the piece is empty and is skipped.
    while (start <= fragment.size()) {
        auto end = fragment.find('&', start);
        if (end == std::string::npos) end = fragment.size();
        const std::string piece = fragment.substr(start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        // Only the first "=" separates, so "code=ab==" keeps the value "ab==". A key with nothing
        // after the "=" counts as absent, which matters to the presence tests in
        // readOAuthCallback.
        const auto eq = piece.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == piece.size()) continue;
        std::string value = piece.substr(eq + 1);
        std::string decoded;
        if (auth_detail::percentDecode(value, decoded)) value = std::move(decoded);
        out[piece.substr(0, eq)] = std::move(value);
    }
    return out;
}

}  // namespace

std::optional<std::string> AuthManager::callbackParameter(const std::string& fragment, const std::string& key) {
    const auto parameters = callbackParameters(fragment);
    auto it = parameters.find(key);
    if (it == parameters.end()) return std::nullopt;
    return it->second;
}

// Kinds are tested in a fixed order, tokens, then error, then code, and the first match decides.
// The state parameter is not examined here; callbackParameter can fetch it for comparison.
AuthManager::OAuthCallback AuthManager::readOAuthCallback(const std::string& parameters) {
    const auto values = callbackParameters(parameters);
    const auto value = [&values](const char* key) {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    };
    OAuthCallback callback;
    // Tested first so that an address carrying a token is classed as tokens even if it also has a
    // code. The token itself is not copied into the result.
    if (values.count("access_token") || values.count("refresh_token")) {
        callback.kind = OAuthCallback::Kind::tokens;
        return callback;
    }
    if (values.count("error") || values.count("error_code") || values.count("error_description")) {
        // These are form-encoded text for people: "+" is a space there (a "+" comes as %2B).
        std::string spaced = parameters;
        // Must happen before percent-decoding: "a+b%2B" becomes "a b+". Done afterwards, the
        // decoded plus would turn into a space as well.
        for (char& c : spaced)
            if (c == '+') c = ' ';
        const auto texts = callbackParameters(spaced);
        const auto text = [&texts](const char* key) {
            auto it = texts.find(key);
            return it == texts.end() ? std::string() : it->second;
        };
        callback.kind = OAuthCallback::Kind::error;
        callback.error = text("error");
        callback.errorCode = text("error_code");
        callback.errorDescription = text("error_description");
        return callback;
    }
    // The code is taken from the first split, where "+" was left alone. When no code is present
    // either, kind keeps its default, invalid.
    if (values.count("code")) {
        callback.kind = OAuthCallback::Kind::code;
        callback.code = value("code");
    }
    return callback;
}

JWTClaims AuthManager::decodeJWT(const std::string& token) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= token.size()) {
        auto end = token.find('.', start);
        if (end == std::string::npos) end = token.size();
        // Empty pieces are dropped, so the payload is the second non-empty piece, not strictly the
        // text after the first dot.
        if (end > start) pieces.push_back(token.substr(start, end - start));
        start = end + 1;
        if (pieces.size() == 2) break;  // only the payload is needed
    }
    if (pieces.size() < 2) return {};
    // JSON Web Tokens omit base64 padding, which base64Decode requires. A length of 4n + 2 gets
    // "==" and 4n + 3 gets "="; 4n + 1 gets "===", which base64Decode refuses.
    std::string payload = pieces[1];
    while (payload.size() % 4 != 0) payload += '=';
    // Maps the URL-safe characters back to the standard alphabet, the only one base64Decode
    // accepts.
    for (char& c : payload) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    std::string bytes;
    if (!auth_detail::base64Decode(payload, bytes)) return {};
    // Decoded bytes that are not JSON give a discarded value instead of an exception, so the
    // object test below also covers them and the claims come back empty.
    const json claims = json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!claims.is_object()) return {};
    return {stringMember(claims, "sub"), stringMember(claims, "email")};
}

}  // namespace parlovo
