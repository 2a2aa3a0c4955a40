#include "account/RefreshFailure.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace parlovo {

namespace {

std::string asciiLower(std::string s) {
    // Taking unsigned char keeps non-ASCII bytes from reaching std::tolower as negative values,
    // which is undefined.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

RefreshFailure classifyRefreshFailure(const AuthFailure& failure) {
    const auto* error = std::get_if<AuthError>(&failure);
    if (!error || error->kind != AuthError::Kind::serverError) return RefreshFailure::Transient;
    const std::string code = asciiLower(error->code);
    const std::string message = asciiLower(error->message);
    // The auth server's codes for a session that is over: the token is unknown or spent, or
    // its session or user is gone. Said with 400, 401 or 403.
    const bool sessionOver = code.rfind("refresh_token_", 0) == 0 || code == "session_not_found" ||
                             code == "session_expired" || code == "user_not_found" || code == "user_banned";
    if (sessionOver && (error->httpStatus == 400 || error->httpStatus == 401 || error->httpStatus == 403))
        return RefreshFailure::TokenRefused;
    // 403, 429 and 5xx otherwise say nothing about the token: the service is refusing service.
    if (error->httpStatus != 400 && error->httpStatus != 401) return RefreshFailure::Transient;
    if (code == "invalid_grant") return RefreshFailure::TokenRefused;
    // A token the server calls malformed, or none at all, can never be refreshed either.
    const bool namesTheToken =
        message.find("refresh token") != std::string::npos || message.find("refresh_token") != std::string::npos;
    if ((code == "validation_failed" || code == "invalid_request") && namesTheToken)
        return RefreshFailure::TokenRefused;
    for (const char* phrase : {"invalid refresh token", "already used", "not found"})
        if (message.find(phrase) != std::string::npos) return RefreshFailure::TokenRefused;
    return RefreshFailure::Transient;
}

}  // namespace parlovo
