// The HTTP client ended by its own completion, as the auth client and the session store can
// do in parlovoctl (the completion drops the last reference). A completion run inside the
// socket's signal freed the socket under Qt's feet (an invalid write in libQt6Network): this
// test crashed every time, parlovoctl now and then at exit.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fakes/LoopbackListener.h"
#include "platform/qt/NetworkThread.h"
#include "platform/qt/QtHttpClient.h"

namespace parlovo {
namespace {

// Answers every connection with a short 200 and closes it.
class AnsweringServer {
public:
    AnsweringServer() {
        listener_ = test::listenOnLoopback(16, port_);
        thread_ = std::thread([this] {
            while (true) {
                const int fd = ::accept(listener_, nullptr, nullptr);
                if (fd < 0) return;
                char request[4096];
                (void)!::read(fd, request, sizeof request);
                const char* answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
                (void)!::write(fd, answer, std::strlen(answer));
                ::close(fd);
            }
        });
    }
    ~AnsweringServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

class QtHttpClientLifetime : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "http_lifetime_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
};

TEST_F(QtHttpClientLifetime, ACompletionMayEndTheClient) {
    AnsweringServer server;
    NetworkThread network;
    int answered = 0;
    for (int round = 0; round < 20; ++round) {
        auto http = std::make_shared<QtHttpClient>(network);
        auto last = std::make_shared<std::shared_ptr<QtHttpClient>>(http);
        HttpRequest request;
        request.url = server.url();
        std::promise<HttpResponse> done;
        auto response = done.get_future();
        http->send(request, [last, &done](HttpResponse r) {
            last->reset();  // the client ends here, on the network thread
            done.set_value(std::move(r));
        });
        http.reset();
        if (response.wait_for(std::chrono::seconds(30)) != std::future_status::ready) break;
        if (response.get().status == 200) ++answered;
    }

    EXPECT_EQ(answered, 20);
}

// A client ended while its request waits for an answer: the socket goes with it, quietly
// (no handler of ours runs on it as it is destroyed), and the completion never runs.
TEST_F(QtHttpClientLifetime, AClientEndedMidRequestNeverCompletes) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 4);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::promise<int> accepted;
    auto acceptedFd = accepted.get_future();
    std::thread server([&] {
        const int fd = ::accept(listener, nullptr, nullptr);
        char request[4096];
        if (fd >= 0) (void)!::read(fd, request, sizeof request);
        // Half an answer, then silence.
        const char* head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab";
        if (fd >= 0) (void)!::write(fd, head, std::strlen(head));
        accepted.set_value(fd);
    });
    NetworkThread network;
    std::atomic<int> completions{0};
    static std::mutex warningsMutex;
    static std::vector<std::string> warnings;
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        std::lock_guard lock(warningsMutex);
        warnings.push_back(message.toStdString());
    });
    {
        QtHttpClient http(network);
        HttpRequest request;
        request.method = "GET";
        request.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
        http.send(request, [&completions](HttpResponse) { ++completions; });
        ASSERT_EQ(acceptedFd.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the half answer is read
    }
    network.invokeBlocking([] {});
    qInstallMessageHandler(previous);
    const int fd = acceptedFd.get();
    server.join();
    ::close(fd);
    ::close(listener);

    EXPECT_EQ(completions, 0);
    std::lock_guard lock(warningsMutex);
    EXPECT_EQ(warnings, std::vector<std::string>{});
}

}  // namespace
}  // namespace parlovo
