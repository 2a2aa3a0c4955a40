#pragma once
// HttpClient on Qt Network: HTTP/1.1 spoken on a QSslSocket, one request per connection
// ("Connection: close"), the answer read through HttpResponseParser (status line and header
// section at most 64 KiB and 100 fields, the body within maxResponseBytes; past a bound the
// connection is dropped at once). Qt's own HTTP stack is not used: it reads a header section
// without bound and shows nothing of it before it is complete. Requests run on the network
// thread; completions run there too, exactly once per request, unless the client is
// destroyed first (then they never run). send() is callable from any thread and never
// blocks. Redirects are not followed: a 3xx is the answer. TLS verifies the host's name and
// trusts the system CAs plus the PEM certificates at caCertificatesPath (empty: none); https
// goes through the system's proxy (https_proxy, no_proxy) as Qt's stack would. Plain http://
// is refused except to loopback hosts, never proxied. A request not answered whole within
// timeoutSeconds fails with "The request timed out".
#include <memory>
#include <string>

#include "platform/HttpClient.h"

namespace parlovo {

class NetworkThread;

class QtHttpClient : public HttpClient {
public:
    // `network` must outlive this client. Create both after the QCoreApplication.
    QtHttpClient(NetworkThread& network, std::string caCertificatesPath = {});
    // Aborts the requests in flight; blocks until the network thread has let go of them.
    ~QtHttpClient() override;
    QtHttpClient(const QtHttpClient&) = delete;
    QtHttpClient& operator=(const QtHttpClient&) = delete;

    void send(const HttpRequest& request, std::function<void(HttpResponse)> completion) override;

private:
    struct State;
    NetworkThread& network_;
    std::shared_ptr<State> state_;
};

}  // namespace parlovo
