#pragma once
// The account's value types: a session as the auth service hands it out, and the ways an
// auth operation can fail.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>

namespace parlovo {

// A point in wall-clock time with fractional seconds (system_clock epoch: 1970-01-01 UTC).
using WallTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;
// Answers the current wall-clock time; tests give a fixed or virtual one.
using WallClock = std::function<WallTime()>;
WallClock systemWallClock();

// Seconds since 1970-01-01 00:00 UTC, and back.
inline double secondsSince1970(WallTime t) { return t.time_since_epoch().count(); }
inline WallTime wallTimeFromSeconds(double seconds) { return WallTime(std::chrono::duration<double>(seconds)); }

struct AuthSession {
    std::string accessToken;
    std::string refreshToken;
    std::int64_t expiresIn = 0;  // seconds, as the service reported it
    WallTime expiresAt;          // computed locally: parse time + expiresIn
    std::string userId;          // may be empty
    std::string email;           // may be empty
};

// An error of the auth service's protocol. description() is fit to show.
struct AuthError {
    enum class Kind { serverError, networkError, invalidResponse, confirmationRequired };
    Kind kind = Kind::invalidResponse;
    std::string message;  // serverError: the service's message; networkError: the underlying description
    int httpStatus = 0;   // serverError from an answer: its HTTP status
    std::string code;     // serverError from an answer: its "error_code" or "error" member, if any

    static AuthError serverError(std::string m) { return {Kind::serverError, std::move(m), 0, {}}; }
    static AuthError invalidResponse() { return {Kind::invalidResponse, {}, 0, {}}; }
    std::string description() const;
    bool operator==(const AuthError&) const = default;
};

// No answer at all (no connection, time-out, dropped connection): the HTTP client's own text.
struct TransportError {
    std::string description;
    bool operator==(const TransportError&) const = default;
};

// A body that is not JSON: the JSON parser's own text.
struct JSONError {
    std::string description;
    bool operator==(const JSONError&) const = default;
};

using AuthFailure = std::variant<AuthError, TransportError, JSONError>;
std::string describe(const AuthFailure& failure);

// The value of an auth operation or why it failed.
template <typename T>
class AuthResult {
public:
    AuthResult(T value) : v_(std::move(value)) {}                    // NOLINT: implicit by design
    AuthResult(AuthFailure failure) : v_(std::move(failure)) {}      // NOLINT
    AuthResult(AuthError e) : v_(AuthFailure(std::move(e))) {}       // NOLINT
    AuthResult(TransportError e) : v_(AuthFailure(std::move(e))) {}  // NOLINT
    AuthResult(JSONError e) : v_(AuthFailure(std::move(e))) {}       // NOLINT

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(v_); }
    const AuthFailure& failure() const { return std::get<1>(v_); }
    std::string errorDescription() const { return ok() ? std::string() : describe(failure()); }

private:
    std::variant<T, AuthFailure> v_;
};

struct AuthNothing {};

}  // namespace parlovo
