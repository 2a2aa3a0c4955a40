#pragma once
// What a dictation session needs of the session store: a valid access token.
// SessionManager implements it.
#include <functional>
#include <string>
#include <utility>

#include "base/Result.h"

namespace parlovo {

// Why a token could not be had, for the words the user sees.
enum class TokenFailure {
    NoAnswer,      // no connection, a time-out: the network
    ServiceError,  // the auth service (or a gateway before it) answered with an error
};

class TokenProvider {
public:
    virtual ~TokenProvider() = default;
    // Asynchronous; the completion runs on any thread, exactly once. Refreshes first when
    // the token has expired or is about to. The error's description can be logged.
    virtual void getValidToken(std::function<void(Result<std::string>)> completion) = 0;
    // The same, for a token the recognition service refused: refreshed now unless the
    // stored token is already another one.
    virtual void getRefreshedToken(const std::string& refused, std::function<void(Result<std::string>)> completion) {
        (void)refused;
        getValidToken(std::move(completion));
    }
    // False once the session is gone, for instance after the auth service refused to
    // refresh it: a failed getValidToken then means "sign in again", not "no connection".
    virtual bool isLoggedIn() const = 0;
    // Why the last failed request failed (read after its completion).
    virtual TokenFailure lastFailure() const { return TokenFailure::NoAnswer; }
};

}  // namespace parlovo
