#pragma once
// HTTPS requests. send() returns at once and is callable from any thread; the completion
// runs on a network thread, exactly once. One request per call: no retries, no redirects
// followed (a 3xx is the answer). transportOk with a status outside 100-999 means the peer
// answered something that is not HTTP.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/Duration.h"

namespace parlovo {

struct HttpRequest {
    std::string method = "POST";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Seconds timeoutSeconds{60};
    // A longer answer body is not read: the request fails as a transport failure.
    std::size_t maxResponseBytes = 1024 * 1024;
};

struct HttpResponse {
    bool transportOk = false;    // false: no HTTP answer at all (see transportError)
    std::string transportError;  // a description fit to show
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual void send(const HttpRequest& request, std::function<void(HttpResponse)> completion) = 0;
};

}  // namespace parlovo
