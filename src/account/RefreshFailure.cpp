/*
 * Narrows a failure by type, HTTP status, error code and message text in turn, falling back to
 * Transient because SessionManager may clear the stored session on TokenRefused.
 */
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
    // 403, 429 and 5xx say nothing about the token: the service is refusing service.
    if (error->httpStatus != 400 && error->httpStatus != 401) return RefreshFailure::Transient;
    const std::string code = asciiLower(error->code);
    // rfind at position 0 tests the prefix only.
    if (code == "invalid_grant" || code.rfind("refresh_token_", 0) == 0) return RefreshFailure::TokenRefused;
    const std::string message = asciiLower(error->message);
    // Phrases must stay lower case, since the message was lowered.
    for (const char* phrase : {"invalid refresh token", "already used", "not found"})
        if (message.find(phrase) != std::string::npos) return RefreshFailure::TokenRefused;
    return RefreshFailure::Transient;
}

}  // namespace parlovo
