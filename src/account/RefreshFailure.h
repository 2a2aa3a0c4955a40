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

// TokenRefused only for an answer that means the refresh token can never work again: an
// HTTP 400, 401 or 403 with a code saying the token, its session or its user is gone
// ("refresh_token_…", "session_not_found", "session_expired", "user_not_found",
// "user_banned"), or an HTTP 400 or 401 with error "invalid_grant", a "validation_failed" or
// "invalid_request" naming the refresh token (malformed or missing), or a message saying
// "Invalid Refresh Token", "Already Used" or "not found".
RefreshFailure classifyRefreshFailure(const AuthFailure& failure);

}  // namespace parlovo
