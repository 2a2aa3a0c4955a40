#pragma once
// Why a token refresh failed, as far as the session is concerned: the auth service refused
// the refresh token itself (the session is over: sign in again), or anything else (no
// network, a time-out, a 5xx, an answer we cannot read), after which the session stays
// and a later refresh may succeed.
#include "account/AuthSession.h"

namespace parlovo {

enum class RefreshFailure {
    TokenRefused,
    Transient,
};

// TokenRefused only for an HTTP 400 or 401 answer that names the refresh token as the
// fault: error "invalid_grant", an error code "refresh_token_…", or a message saying
// "Invalid Refresh Token", "Already Used" or "not found".
RefreshFailure classifyRefreshFailure(const AuthFailure& failure);

}  // namespace parlovo
