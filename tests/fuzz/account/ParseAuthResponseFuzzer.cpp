// parseAuthResponse on any body under a few statuses: no crash, no exception, and every
// failure carries a description.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "account/AuthManager.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parlovo;
    if (size == 0) return 0;
    static const int statuses[] = {200, 201, 399, 400, 401, 422, 500, 0, 99, 1000};
    HttpResponse response;
    response.transportOk = true;
    response.status = statuses[data[0] % (sizeof statuses / sizeof statuses[0])];
    response.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    auto result = AuthManager::parseAuthResponse(response, wallTimeFromSeconds(1.7e9));
    if (!result.ok() && result.errorDescription().empty()) std::abort();
    if (result.ok() && (response.status < 100 || response.status >= 400)) std::abort();
    return 0;
}
