// The HTTP client's TLS against a loopback server with a certificate from a throw-away CA,
// and its way through the system's proxy.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "fakes/LoopbackListener.h"
#include "fakes/TempDir.h"
#include "platform/qt/NetworkThread.h"
#include "platform/qt/QtHttpClient.h"

namespace parlovo {
namespace {

// Answers every request that gets through the TLS handshake with 200 "hello"; counts them.
// Listens on every address, so that 127.0.0.2 (not in the certificate) reaches it too.
class TlsServer {
public:
    // Returns only once the server is listening: the blocking queued call runs the setup on
    // thread_ and waits for it, so port() holds the real port right after construction.
    TlsServer(const std::string& certificate, const std::string& key) {
        thread_.start();
        // Made without a parent, since Qt refuses to move an object that has one to another
        // thread. Work invoked on it runs in thread_, where the server and its sockets must live
        // to get their events.
        context_ = new QObject;
        context_->moveToThread(&thread_);
        QMetaObject::invokeMethod(
            context_,
            [this, certificate, key] {
                auto* server = new QSslServer(context_);
                QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
                QFile certFile(QString::fromStdString(certificate)), keyFile(QString::fromStdString(key));
                certFile.open(QIODevice::ReadOnly);
                keyFile.open(QIODevice::ReadOnly);
                conf.setLocalCertificate(QSslCertificate(&certFile, QSsl::Pem));
                conf.setPrivateKey(QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem));
                // The server asks the client for no certificate; only the client checks its peer
                // here.
                conf.setPeerVerifyMode(QSslSocket::VerifyNone);
                server->setSslConfiguration(conf);
                // QSslServer queues a connection only after its handshake succeeds, so a client
                // that rejects the certificate never reaches answer().
                QObject::connect(server, &QTcpServer::pendingConnectionAvailable, context_, [this, server] {
                    while (QTcpSocket* socket = server->nextPendingConnection()) answer(socket);
                });
                // No port is given, so the system picks a free one; it can be read only after
                // listen().
                server->listen(QHostAddress::AnyIPv4);
                port_ = server->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }
    // The order matters: context_ is deleted on its own thread, taking its child server along,
    // while the event loop still runs to carry out the call. Only then may the loop quit and the
    // thread be waited for.
    ~TlsServer() {
        QMetaObject::invokeMethod(
            context_, [this] { delete context_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    int port() const { return port_; }
    int requests() const { return requests_; }

private:
    void answer(QTcpSocket* socket) {
        // Shared with the handler so that the buffer lasts as long as the connection; a request
        // may arrive in several reads.
        auto request = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            *request += socket->readAll();
            if (!request->contains("\r\n\r\n")) return;
            // Counted before the answer is written, so the counter is already up to date when the
            // client has its response.
            ++requests_;
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
            // Closes only after the pending bytes are written, so the reply is not cut off.
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QThread thread_;
    QObject* context_ = nullptr;
    // Written on thread_ and read by the test's thread, hence atomic.
    std::atomic<int> port_{0};
    std::atomic<int> requests_{0};
};

class QtHttpClientTls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps references to argc and argv, so they must outlive this function.
        static int argc = 1;
        static char name[] = "http_tls_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    // "<status> <body>" or "failed: <transport error>".
    std::string get(HttpClient& http, const std::string& url) {
        HttpRequest request;
        request.method = "GET";
        request.url = url;
        request.timeoutSeconds = Seconds(30);
        std::promise<HttpResponse> answered;
        auto response = answered.get_future();
        http.send(request, [&answered](HttpResponse r) { answered.set_value(std::move(r)); });
        // Waits longer than the request's own 30 seconds, so that a timeout in the client shows up
        // as its transport error and not as "no answer".
        if (response.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return "no answer";
        const auto r = response.get();
        // A status with an empty body keeps the trailing space: 403 gives "403 ".
        return r.transportOk ? std::to_string(r.status) + " " + r.body : "failed: " + r.transportError;
    }

    NetworkThread network;
};

TEST_F(QtHttpClientTls, OnlyACertificateFromATrustedCaForTheHostGetsTheRequest) {
    test::TempDir dir;
    ASSERT_EQ(std::system((std::string(PARLOVO_MAKE_TEST_CA) + " " + dir.path()).c_str()), 0);
    TlsServer server(dir.file("server.pem"), dir.file("server.key"));
    const std::string port = std::to_string(server.port());
    const struct {
        const char* name;
        std::string caCertificates, url, expected;
    } cases[] = {
        {"the configured CA, the host's name", dir.file("ca.pem"), "https://localhost:" + port + "/", "200 hello"},
        {"the configured CA, the host's address", dir.file("ca.pem"), "https://127.0.0.1:" + port + "/x?y=1",
         "200 hello"},
        {"only the system's CAs", "", "https://localhost:" + port + "/",
         "failed: The issuer certificate of a locally looked up certificate could not be found"},
        {"an address the certificate does not name", dir.file("ca.pem"), "https://127.0.0.2:" + port + "/",
         "failed: The host name did not match any of the valid hosts for this certificate"},
        {"CAs that cannot be read", dir.file("missing.pem"), "https://localhost:" + port + "/",
         "failed: Cannot read the CA certificates in " + dir.file("missing.pem")},
    };
    for (const auto& c : cases) {
        // The CA file is fixed at construction, so each case needs its own client.
        QtHttpClient http(network, c.caCertificates);
        // The counter runs on across cases: after the two successful ones it stands at 2, and the
        // third must leave it there, a difference of 0.
        const int before = server.requests();

        const auto got = get(http, c.url);

        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(server.requests() - before, c.expected == "200 hello" ? 1 : 0) << c.name;
    }
}

// A proxy that records the first line it is sent and refuses it.
class RefusingProxy {
public:
    RefusingProxy() {
        // Must come before the thread starts, which accepts on this socket; port_ is what url()
        // reports.
        listener_ = test::listenOnLoopback(4, port_);
        thread_ = std::thread([this] {
            // Serves a single connection, then the thread ends.
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0) break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                // Stored before the refusal is sent, so a caller that has its answer finds the
                // line. "GET / HTTP/1.1\r\nHost: ..." leaves "GET / HTTP/1.1"; without a line end,
                // everything received is kept.
                firstLine_ = request.substr(0, request.find("\r\n"));
            }
            const std::string refusal = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
            (void)!::write(fd, refusal.data(), refusal.size());
            ::close(fd);
        });
    }
    // On Linux the shutdown wakes an accept() still waiting for a client, so the join can finish.
    ~RefusingProxy() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string firstLine() {
        std::lock_guard lock(mutex_);
        return firstLine_;
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::string firstLine_;
    std::thread thread_;
};

TEST_F(QtHttpClientTls, HttpsGoesThroughTheSystemsProxy) {
    RefusingProxy proxy;
    ::setenv("https_proxy", proxy.url().c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    // Created after the environment is set, and with no CA file of its own.
    QtHttpClient http(network);

    const auto got = get(http, "https://auth.example.com/auth/v1/token?grant_type=password");
    ::unsetenv("https_proxy");

    // The tunnel request names just the host and the default HTTPS port; the path and query do not
    // appear in it.
    EXPECT_EQ(proxy.firstLine(), "CONNECT auth.example.com:443 HTTP/1.1");
    // rfind with position 0 tests for a prefix, so the wording of the transport error is left
    // open.
    EXPECT_EQ(got.rfind("failed: ", 0), 0u) << got;
}

// The request line always names an absolute path, also for an address whose path is empty.
TEST_F(QtHttpClientTls, TheRequestTargetIsAnAbsolutePath) {
    // The server's address ends at the port, so the first two cases have no slash of their own; a
    // fragment is not sent.
    const struct {
        const char* path;
        const char* firstLine;
    } cases[] = {
        {"", "GET / HTTP/1.1"},
        {"?feed=stable", "GET /?feed=stable HTTP/1.1"},
        {"/a/b?c=d#fragment", "GET /a/b?c=d HTTP/1.1"},
    };
    for (const auto& c : cases) {
        RefusingProxy server;  // a plain server on loopback that records the request line
        QtHttpClient http(network);

        const auto got = get(http, server.url() + c.path);

        EXPECT_EQ(server.firstLine(), c.firstLine) << c.path;
        // Without a tunnel the refusal is an ordinary response: the transport succeeds, with
        // status 403 and an empty body.
        EXPECT_EQ(got, "403 ") << c.path;
    }
}

}  // namespace
}  // namespace parlovo
