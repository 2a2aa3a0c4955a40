// readOAuthCallback on any text: no crash, an address with a token parameter is always read as
// tokens (refused), a code is never empty; and the strict integer grammar read exactly as a
// signed 64-bit decimal with an optional sign.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "account/AuthManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parlovo;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto callback = AuthManager::readOAuthCallback(text);
    const bool hasToken = AuthManager::callbackParameter(text, "access_token").has_value() ||
                          AuthManager::callbackParameter(text, "refresh_token").has_value();
    if (hasToken != (callback.kind == AuthManager::OAuthCallback::Kind::tokens)) std::abort();
    if (callback.kind == AuthManager::OAuthCallback::Kind::code && callback.code.empty()) std::abort();

    // The strict integer grammar against the standard library's reading of it.
    std::int64_t ours = 0;
    const bool accepted = parlovo::auth_detail::parseStrictInt64(text, ours);
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t theirs = 0;
    const bool plusMinus = text.size() >= 2 && text[0] == '+' && text[1] == '-';
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), theirs);
    const bool expected = !digits.empty() && !plusMinus && ec == std::errc() && end == digits.data() + digits.size();
    if (accepted != expected || (accepted && ours != theirs)) std::abort();
    return 0;
}
