#pragma once
// HttpClient on Qt Network. Requests run on the network thread (the one thread that owns the
// QNetworkAccessManager); completions run there too, exactly once per request, unless the
// client is destroyed first (then they never run). send() is callable from any thread and
// never blocks. Redirects are not followed: a 3xx is the answer. TLS trusts the system CAs
// plus the PEM certificates at caCertificatesPath (empty: none). Plain http:// is refused
// except to loopback hosts. A request idle for timeoutSeconds fails with "The request timed out".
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
