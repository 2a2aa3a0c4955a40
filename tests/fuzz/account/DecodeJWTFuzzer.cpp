// decodeJWT on any text: never fails, never throws; and the percent-decoding helper never
// answers text that is not UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "account/AuthManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parlovo;
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto claims = AuthManager::decodeJWT(text);
    if (!auth_detail::isValidUTF8(claims.userId) || !auth_detail::isValidUTF8(claims.email)) std::abort();
    std::string decoded;
    if (auth_detail::percentDecode(text, decoded) && !auth_detail::isValidUTF8(decoded)) std::abort();
    return 0;
}
