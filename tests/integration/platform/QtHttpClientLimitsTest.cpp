// The HTTP client against a server that will not stop: a header section or a body without
// end (chunked or with no length), a length past the cap.
// The client cuts an answer off as it arrives (the server gets to send little more than the
// cap before the connection is closed).
#include "platform/qt/QtHttpClient.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <thread>

#include "fakes/LoopbackListener.h"
#include "platform/qt/NetworkThread.h"

namespace parlovo {
namespace {

// Serves one connection: reads the request, writes `head`, then `filler` again and again
// until the client closes. Counts what it managed to write.
class FloodingServer {
public:
    FloodingServer(std::string head, std::string filler) : head_(std::move(head)), filler_(std::move(filler)) {
        listener_ = test::listenOnLoopback(4, port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~FloodingServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    std::size_t bytesWritten() const { return written_; }
    bool finished() const { return finished_; }

private:
    void serve() {
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        // A small send buffer: what the client has not taken stays here, not in the kernel.
        int small = 64 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        char request[4096];
        (void)!::read(fd, request, sizeof request);
        if (writeAll(fd, head_) && !filler_.empty())
            while (written_ < kGiveUpBytes && writeAll(fd, filler_)) {}
        if (filler_.empty()) (void)!::read(fd, request, sizeof request);  // until the client closes
        ::close(fd);
        finished_ = true;
    }
    bool writeAll(int fd, const std::string& data) {
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
            written_ += static_cast<std::size_t>(n);
        }
        return true;
    }

    static constexpr std::size_t kGiveUpBytes = 512u * 1024 * 1024;
    std::string head_, filler_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<std::size_t> written_{0};
    std::atomic<bool> finished_{false};
};

class QtHttpClientLimits : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "http_limits_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    HttpResponse get(const std::string& url, double timeoutSeconds = 60) {
        HttpRequest request;
        request.method = "GET";
        request.url = url;
        request.timeoutSeconds = Seconds(timeoutSeconds);
        request.maxResponseBytes = 1024 * 1024;
        std::promise<HttpResponse> answered;
        auto response = answered.get_future();
        http->send(request, [&answered](HttpResponse r) { answered.set_value(std::move(r)); });
        if (response.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer";
            return {};
        }
        return response.get();
    }

    NetworkThread network;
    std::shared_ptr<QtHttpClient> http = std::make_shared<QtHttpClient>(network);
};

TEST_F(QtHttpClientLimits, AnswersWithoutEndAreCutOffAsTheyArrive) {
    const std::string kChunk = std::string(64 * 1024, 'x');
    char chunkHeader[32];
    std::snprintf(chunkHeader, sizeof chunkHeader, "%zx\r\n", kChunk.size());
    const struct {
        const char* name;
        std::string head, filler;
    } cases[] = {
        {"a chunked body without end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
         chunkHeader + kChunk + "\r\n"},
        {"a body without a length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n", kChunk},
        {"a length past the cap", "HTTP/1.1 200 OK\r\nContent-Length: 524288000\r\n\r\n", kChunk},
    };
    for (const auto& c : cases) {
        FloodingServer server(c.head, c.filler);
        const auto response = get(server.url());
        for (int i = 0; i < 600 && !server.finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));

        EXPECT_FALSE(response.transportOk) << c.name;
        EXPECT_TRUE(server.finished()) << c.name << ": the client still reads after " << server.bytesWritten();
        // What the server got out before the hang-up includes the sockets' buffers and
        // depends on the machine's speed; a client that read on would take all 500 MB.
        EXPECT_LT(server.bytesWritten(), 400u * 1024 * 1024) << c.name << ": " << server.bytesWritten();
    }
}

// What the client holds of an answer is bounded by what the server got out before the
// hang-up: the 64 KiB the client reads, and what the sockets' buffers took (a few MiB at
// most, whatever the machine's load). A client that read on would take the flood until the
// time-out.
TEST_F(QtHttpClientLimits, HeaderSectionsWithoutEndAreCutOffAtTheCap) {
    std::string manyLines;
    for (int i = 0; i < 100000; ++i) manyLines += "X-Field-" + std::to_string(i) + ": v\r\n";
    const struct {
        const char* name;
        std::string head, filler;
    } cases[] = {
        {"a header line without end", "HTTP/1.1 200 OK\r\nX-Endless: ", std::string(64 * 1024, 'a')},
        {"100,000 header lines", "HTTP/1.1 200 OK\r\n" + manyLines + "Content-Length: 2\r\n\r\nok", ""},
    };
    for (const auto& c : cases) {
        FloodingServer server(c.head, c.filler);
        const auto response = get(server.url());
        for (int i = 0; i < 600 && !server.finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));

        EXPECT_FALSE(response.transportOk) << c.name;
        EXPECT_EQ(response.transportError, "The server's header section is too large") << c.name;
        EXPECT_TRUE(server.finished()) << c.name << ": the client still reads after " << server.bytesWritten();
        EXPECT_LT(server.bytesWritten(), 16u * 1024 * 1024) << c.name << ": " << server.bytesWritten();
    }
}

TEST_F(QtHttpClientLimits, AnAnswerWithinTheCapIsReadWhole) {
    const std::string body(1024 * 1024, 'b');
    FloodingServer server(
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
        "");
    const auto response = get(server.url());

    EXPECT_TRUE(response.transportOk) << response.transportError;
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body == body);
}

// A line break in a field would add fields of its own; the framing fields are the client's.
TEST_F(QtHttpClientLimits, RequestsThatCannotBeSentAsTheyAreNeverLeave) {
    const struct {
        const char* name;
        std::string method, headerName, headerValue;
    } cases[] = {
        {"a line break in a value", "POST", "apikey", "k\r\nAuthorization: Bearer stolen"},
        {"a bare line feed in a value", "POST", "apikey", "k\nX-Other: 1"},
        {"a space in a name", "POST", "Bad Name", "v"},
        {"a method that is not a token", "GET / HTTP/1.0\r\n", "apikey", "k"},
        {"a caller's Content-Length", "POST", "content-length", "0"},
        {"a caller's Transfer-Encoding", "POST", "Transfer-Encoding", "chunked"},
    };
    for (const auto& c : cases) {
        FloodingServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "");
        HttpRequest request;
        request.method = c.method;
        request.url = server.url();
        request.headers = {{c.headerName, c.headerValue}};
        std::promise<HttpResponse> answered;
        auto response = answered.get_future();
        http->send(request, [&answered](HttpResponse r) { answered.set_value(std::move(r)); });
        ASSERT_EQ(response.wait_for(std::chrono::seconds(60)), std::future_status::ready) << c.name;
        const auto r = response.get();

        EXPECT_EQ(r.transportError, "The request has a method or header that cannot be sent") << c.name;
        EXPECT_EQ(server.bytesWritten(), 0u) << c.name;
    }
}

}  // namespace
}  // namespace parlovo
