// The recognition connection against the test peer over real sockets. Time is virtual
// (the connection's timers run on a virtual clock); the network is real.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "RecognitionPeer.h"
#include "fakes/LogCapture.h"
#include "fakes/TempDir.h"
#include "fakes/VirtualClock.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/qt/NetworkThread.h"
#include "platform/qt/QtWebSocketClient.h"
#include "recognition/DeepgramWebSocketImpl.h"

namespace parlovo {
namespace {

using test::PeerAction;
using test::PeerScript;
using test::RecognitionPeer;

// Turns each delegate call into one string, so a test can compare a whole session, order included,
// with a single list. A transcript becomes "final:" or "interim:" plus its text; the two other
// calls become "auth-error" and "close".
struct RecordingDelegate : DeepgramWebSocketDelegate {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string e) {
        std::scoped_lock lock(mutex);
        events.push_back(std::move(e));
    }
    // Returns a copy taken under the lock, so a test can walk or compare it while further events
    // are being added.
    std::vector<std::string> all() {
        std::scoped_lock lock(mutex);
        return events;
    }
    void deepgramWebSocketDidReceiveTranscript(DeepgramWebSocket&, const std::string& text, bool isFinal) override {
        add((isFinal ? "final:" : "interim:") + text);
    }
    void deepgramWebSocketDidReceiveAuthError(DeepgramWebSocket&) override { add("auth-error"); }
    void deepgramWebSocketDidClose(DeepgramWebSocket&) override { add("close"); }
};

// Hands out real clients and counts the ends they report, also of clients the connection
// has already let go (a forced close leaves the socket to its own cut-off).
class EndCountingFactory : public WebSocketFactory {
public:
    explicit EndCountingFactory(std::shared_ptr<WebSocketFactory> real) : real_(std::move(real)) {}
    // Wraps every real client, so that open() can put a counting delegate between the socket and
    // the connection.
    std::shared_ptr<WebSocketClient> create() override { return std::make_shared<Client>(real_->create(), *this); }
    int ends() const { return ends_.load(); }

private:
    // Stands between a real client and the connection's delegate. The target is held weakly: once
    // the connection has dropped its delegate, calls pass into nothing, but the end of the socket
    // is still counted.
    struct Forwarder : WebSocketClientDelegate {
        std::weak_ptr<WebSocketClientDelegate> target;
        std::atomic<int>* ends = nullptr;
        void webSocketDidOpen() override {
            if (auto t = target.lock()) t->webSocketDidOpen();
        }
        void webSocketDidReceiveText(const std::string& text) override {
            if (auto t = target.lock()) t->webSocketDidReceiveText(text);
        }
        void webSocketDidReceiveBinary(const std::vector<std::uint8_t>& data) override {
            if (auto t = target.lock()) t->webSocketDidReceiveBinary(data);
        }
        void webSocketHandshakeRefused(int status) override {
            if (auto t = target.lock()) t->webSocketHandshakeRefused(status);
        }
        void webSocketDidClose(int code, const std::string& reason, bool wasError) override {
            // Counted before the target is looked up, so an end that no longer has a listener
            // counts too.
            ++*ends;
            if (auto t = target.lock()) t->webSocketDidClose(code, reason, wasError);
        }
    };
    struct Client : WebSocketClient {
        Client(std::shared_ptr<WebSocketClient> real, EndCountingFactory& owner)
            : real(std::move(real)), owner(owner) {}
        void open(const WebSocketRequest& request, std::weak_ptr<WebSocketClientDelegate> delegate) override {
            // The real client gets the forwarder only as a weak pointer. Without the strong
            // reference stored in forwarders_, it would be destroyed when open() returns and no
            // event would get through.
            auto forwarder = std::make_shared<Forwarder>();
            forwarder->target = std::move(delegate);
            forwarder->ends = &owner.ends_;
            {
                std::scoped_lock lock(owner.mutex_);
                owner.forwarders_.push_back(forwarder);
            }
            real->open(request, forwarder);
        }
        void sendText(const std::string& text, WebSocketSendCompletion completion) override {
            real->sendText(text, std::move(completion));
        }
        void sendBinary(std::vector<std::uint8_t> data, WebSocketSendCompletion completion) override {
            real->sendBinary(std::move(data), std::move(completion));
        }
        void close(int code) override { real->close(code); }
        std::shared_ptr<WebSocketClient> real;
        EndCountingFactory& owner;
    };

    std::shared_ptr<WebSocketFactory> real_;
    std::atomic<int> ends_{0};
    std::mutex mutex_;
    std::vector<std::shared_ptr<Forwarder>> forwarders_;  // kept for the clients' lifetime
};

// Joins the real connection class to a virtual clock and a real network thread. A test builds its
// peer, calls connectTo() with the peer's address, then connect(), and from there moves time
// itself with clock.advance(), while waitFor() gives the sockets real time to work.
class LiveConnection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps references to argc and argv for as long as it exists, hence the
        // statics. Qt allows one application object per process, so an existing one is reused.
        static int argc = 1;
        static char name[] = "recognition_live_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so without the variable no test
        // here opens a socket.
        if (!std::getenv("PARLOVO_TEST_ENV")) GTEST_SKIP() << "needs scripts/test-env";
    }

    // Only builds and configures the connection; the test calls connect() itself and can change
    // the language or the route before that. Both addresses are the peer's, so the proxy and the
    // direct route differ only in request path and authorization scheme. Each call makes a new
    // factory, which starts the count of ends at zero again.
    std::shared_ptr<DeepgramWebSocketImpl> connectTo(const std::string& url, const std::string& caPath = {}) {
        factory = std::make_shared<EndCountingFactory>(std::make_shared<QtWebSocketFactory>(network, caPath));
        connection = DeepgramWebSocketImpl::create({url, url},
                                                   {&clock, &background, factory, defaults, [this] { return keyterms; },
                                                    [this](const std::string& line) {
                                                        std::scoped_lock lock(printedMutex);
                                                        printed.push_back(line);
                                                    }});
        connection->setDelegate(&delegate);
        connection->setAuthToken("test-token");
        return connection;
    }

    // Runs the virtual clock's due work until `done` holds (real I/O takes real time).
    template <typename Pred>
    bool waitFor(Pred done) {
        // The deadline is real time, since the virtual clock would not move during a wait.
        // runUntilIdle() runs only what is already due; a test that needs timers to fire advances
        // the clock before the wait or inside its predicate. A predicate that advances 0.5 s
        // passes virtual time up to a hundred times faster than real time, because each round
        // sleeps 5 ms.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            clock.runUntilIdle();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Searches all events since the start of the list, so an event that came earlier satisfies it
    // at once. To wait for a second "close", compare the number of events instead.
    bool waitForEvent(const std::string& event) {
        return waitFor([&] {
            for (const auto& e : delegate.all())
                if (e == event) return true;
            return false;
        });
    }
    std::vector<std::string> printedLines() {
        std::scoped_lock lock(printedMutex);
        return printed;
    }
    // The diagnostic log's lines about failed connections and their reopening.
    std::vector<std::string> reconnectLines() {
        std::vector<std::string> out;
        for (const auto& line : log.lines())
            if (line.rfind("WebSocket receive error", 0) == 0 || line.rfind("WebSocket reconnecting", 0) == 0)
                out.push_back(line);
        return out;
    }
    // The fill byte marks a chunk, so the peer's record shows which chunks arrived and in what
    // order. The default 640 bytes are 320 samples of 16 bits, 20 ms at the 16 kHz mono of
    // baseQuery.
    static std::vector<std::uint8_t> chunk(std::uint8_t fill, std::size_t size = 640) {
        return std::vector<std::uint8_t>(size, fill);
    }

    test::LogCapture log;
    test::VirtualClock clock;
    // Runs on the virtual clock as well, so queued reconnect work waits for clock.advance() or
    // runUntilIdle(). It takes a reference to clock and must stay declared after it.
    test::VirtualSerialQueue background{clock, "recognition.reconnect"};
    NetworkThread network;
    std::shared_ptr<EndCountingFactory> factory;
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::vector<std::string> keyterms;
    RecordingDelegate delegate;
    std::mutex printedMutex;
    std::vector<std::string> printed;
    // Declared last so that the fixture lets go of it first: members are destroyed in reverse
    // order, and the connection holds plain pointers to clock, background and delegate.
    std::shared_ptr<DeepgramWebSocketImpl> connection;
};

// Compared as one exact string, so a change in the order of the parameters fails the test as well.
// Language, filler words and key terms follow after it.
const std::string baseQuery =
    "encoding=linear16&sample_rate=16000&channels=1&model=nova-3&interim_results=true&smart_format=true&paragraphs="
    "true";

TEST_F(LiveConnection, RequestPathQueryAndHeaderReachThePeer) {
    RecognitionPeer peer({PeerScript{}});
    // The filler-word setting and the key terms stay set for both connections, yet only the
    // English request carries them; the German one ends after its language.
    defaults->setBool(DeepgramWebSocketImpl::fillerWordsKey, true);
    keyterms = {"OpenAI", "Dr. Müller"};
    connectTo(peer.url());

    connection->setLanguage("en");
    connection->connect();
    ASSERT_TRUE(waitFor([&] { return peer.connections().size() == 1; }));
    connection->disconnect();
    connection->setLanguage("de");
    connection->connect();
    ASSERT_TRUE(waitFor([&] { return peer.connections().size() == 2; }));

    auto seen = peer.connections();
    EXPECT_EQ(seen[0].path, "/ws");
    // Values are percent-encoded as UTF-8: the space becomes %20 and the ü its two bytes, %C3%BC.
    // Each key term gets a parameter of its own.
    EXPECT_EQ(seen[0].query, baseQuery + "&language=en&filler_words=true&keyterm=OpenAI&keyterm=Dr.%20M%C3%BCller");
    EXPECT_EQ(seen[0].headers["authorization"], "Bearer test-token");
    EXPECT_EQ(seen[1].query, baseQuery + "&language=de");
}

TEST_F(LiveConnection, DirectRouteUsesListenPathAndTokenScheme) {
    RecognitionPeer peer({PeerScript{}});
    connectTo(peer.url());
    connection->setUseProxy(false);
    connection->connect();
    ASSERT_TRUE(waitFor([&] { return peer.connections().size() == 1; }));
    EXPECT_EQ(peer.connections()[0].path, "/v1/listen");
    EXPECT_EQ(peer.connections()[0].headers["authorization"], "Token test-token");
}

TEST_F(LiveConnection, SessionOverWssWithTheTestCertificateAuthority) {
    test::TempDir dir;
    // The script writes the authority's certificate and the server's certificate and key into the
    // temporary directory, so the trust tested here lasts no longer than the test.
    ASSERT_EQ(std::system((std::string(PARLOVO_MAKE_TEST_CA) + " " + dir.path()).c_str()), 0);
    PeerScript script;
    script.onOpen = {PeerAction::result("hello", false), PeerAction::text(R"({"type":"Metadata","request_id":"abc"})")};
    // 1280 bytes are two default chunks, so the final is due after the second of the three chunks
    // sent below.
    script.afterAudioBytes = {{1280, {PeerAction::result("Hello world.", true)}}};
    script.onFinalize = {PeerAction::result("Bye.", true, true)};
    RecognitionPeer peer({script}, RecognitionPeer::Tls{dir.file("server.pem"), dir.file("server.key")});
    connectTo(peer.url(), dir.file("ca.pem"));

    connection->connect();
    // Sent without waiting for the handshake; the check of the binaries below shows that all three
    // chunks still arrive, in order and each as its own message.
    for (std::uint8_t i = 1; i <= 3; ++i) connection->sendAudio(chunk(i));
    ASSERT_TRUE(waitForEvent("final:Hello world."));
    connection->finalize();
    ASSERT_TRUE(waitForEvent("close"));
    // Goes past both the 8 s keep-alive and the 5 s finalize time-out. A timer that outlived the
    // session would show up as a further message or a second "close".
    clock.advance(10);

    EXPECT_EQ(delegate.all(), (std::vector<std::string>{"interim:hello", "final:Hello world.", "final:Bye.", "close"}));
    auto seen = peer.connections().at(0);
    EXPECT_EQ(seen.binaries(),
              (std::vector<std::string>{std::string(640, '\1'), std::string(640, '\2'), std::string(640, '\3')}));
    EXPECT_EQ(seen.texts(), (std::vector<std::string>{R"({"type":"Finalize"})", R"({"type":"CloseStream"})"}));
    EXPECT_TRUE(printedLines().empty());
}

TEST_F(LiveConnection, WssWithoutTrustingTheTestAuthorityNeverConnects) {
    test::TempDir dir;
    ASSERT_EQ(std::system((std::string(PARLOVO_MAKE_TEST_CA) + " " + dir.path()).c_str()), 0);
    RecognitionPeer peer({PeerScript{}}, RecognitionPeer::Tls{dir.file("server.pem"), dir.file("server.key")});
    connectTo(peer.url());

    connection->connect();
    // Virtual time moves only across the reconnect delays: a TLS handshake takes real time,
    // and on a busy machine a clock stepped meanwhile reaches the keep-alive of the attempt.
    std::size_t stepped = 0;
    // Steps the clock once for each new reconnect line. With the first line reconnects is 1 and
    // stepped 0, so one delay passes and stepped becomes 1; later rounds leave the clock alone
    // until the next attempt has failed and logged its own line. The fourth failure logs no
    // reconnect line and ends in "close".
    ASSERT_TRUE(waitFor([&] {
        std::size_t reconnects = 0;
        for (const auto& line : reconnectLines())
            if (line.rfind("WebSocket reconnecting", 0) == 0) ++reconnects;
        if (reconnects > stepped) {
            clock.advance(DeepgramWebSocketImpl::reconnectDelaySeconds);
            ++stepped;
        }
        return !delegate.all().empty();
    }));
    EXPECT_EQ(delegate.all(), (std::vector<std::string>{"close"}));
    EXPECT_EQ(reconnectLines().size(), 7u)
        << testing::PrintToString(reconnectLines());  // four receive errors and three reconnect lines
}

TEST_F(LiveConnection, BadFramesAreDroppedAndTheLoopGoesOn) {
    PeerScript script;
    // Broken JSON, JSON of the wrong shape, and messages that carry no transcript. The last frame
    // is a valid result sent as binary, so its arrival shows both that binary frames are parsed
    // like text and that the frames before it have been dealt with. The error with code 400 must
    // not count as an authorisation error.
    script.onOpen = {
        PeerAction::text("not json"),
        PeerAction::text("[1,2]"),
        PeerAction::text(R"({"type":"Results","channel":{"alternatives":"x"}})"),
        PeerAction::binary("\xff\xfe\x00garbage"),
        PeerAction::text(R"({"type":"UtteranceEnd"})"),
        PeerAction::text(R"({"type":"Error","code":400,"message":"Bad request"})"),
        PeerAction::text(R"({"type":"error","message":"Authentication failed"})"),
        PeerAction::text(R"({"type":"Error","status":403})"),
        PeerAction::binary(
            R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"transcript":"still here"}]}})")};
    RecognitionPeer peer({script});
    connectTo(peer.url());

    connection->connect();
    ASSERT_TRUE(waitForEvent("final:still here"));

    // The two authorisation errors of one connection are reported once.
    EXPECT_EQ(delegate.all(), (std::vector<std::string>{"auth-error", "final:still here"}));
}

TEST_F(LiveConnection, KeepAliveGoesOutOnTheWireAfterEightSeconds) {
    RecognitionPeer peer({PeerScript{}});
    connectTo(peer.url());
    connection->connect();
    ASSERT_TRUE(waitFor([&] { return peer.connections().size() == 1; }));

    // Exactly one interval. The clock then stands still, so a single KeepAlive is expected however
    // long the wait for the socket takes.
    clock.advance(8);
    ASSERT_TRUE(waitFor([&] { return !peer.connections()[0].texts().empty(); }));
    EXPECT_EQ(peer.connections()[0].texts(), (std::vector<std::string>{R"({"type":"KeepAlive"})"}));
}

TEST_F(LiveConnection, PeerThatNeverClosesIsCutOffFiveSecondsAfterFinalize) {
    PeerScript script;
    // An empty list is not the same as leaving the field unset: a peer with the default script
    // answers CloseStream by closing, as other tests here rely on.
    script.onCloseStream = std::vector<PeerAction>{};  // never closes
    RecognitionPeer peer({script});
    connectTo(peer.url());
    connection->connect();
    ASSERT_TRUE(waitFor([&] { return peer.connections().size() == 1; }));
    connection->finalize();
    // Finalize and CloseStream must both have reached the peer before time moves; otherwise the
    // forced close could overtake them and the test would not show a peer that ignores
    // CloseStream.
    ASSERT_TRUE(waitFor([&] { return peer.connections()[0].texts().size() == 2; }));

    clock.advance(5);
    ASSERT_TRUE(waitFor([&] { return peer.connections()[0].ended; }));
    // Another five seconds bring out any timer left from the session; the single "close" below
    // shows that the end is reported once.
    clock.advance(5);

    EXPECT_EQ(delegate.all(), (std::vector<std::string>{"close"}));
    EXPECT_TRUE(log.contains("WebSocket finalize timeout — forcing close"));
}

// A relay that falls behind: the session ends by the finalize time-out and the client's
// close cut-off, whether the audio queued behind it was taken (a peer that reads but never
// closes), is taken slowly, or is never taken; the cut-off runs without harm and the next
// session works.
TEST_F(LiveConnection, PeerThatFallsBehindEndsByTheTimeOutsAndTheNextSessionWorks) {
    struct Case {
        const char* name;
        PeerScript::Reading reading;
    };
    const Case cases[] = {{"reads but never closes", PeerScript::Reading::Normal},
                          {"reads slowly", PeerScript::Reading::Slow},
                          {"stops reading", PeerScript::Reading::Stalled}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerScript behind;
        // Only the way the peer reads differs between the cases. At 4000 bytes a second the slow
        // one would need over twenty minutes for the roughly 5 MB sent below, so it cannot catch
        // up before the time-outs.
        behind.reading = c.reading;
        behind.slowReadBytesPerSecond = 4000;
        behind.onCloseStream = std::vector<PeerAction>{};  // never closes
        PeerScript next;
        // One byte is enough to trigger the result, so the first chunk of the next session brings
        // it.
        next.afterAudioBytes = {{1, {PeerAction::result("next dictation", true)}}};
        RecognitionPeer peer({behind, next});
        // One fixture serves all three cases. Events left from the previous case would satisfy
        // waitForEvent() at once and spoil the comparison at the end.
        delegate.events.clear();
        connectTo(peer.url());

        // A backlog beyond what the kernel's socket buffers take on loopback (a few
        // megabytes), so that the rest waits in the client's own queue; then about 450 small
        // messages a second for two seconds, as a capture that hands over every little piece
        // would send them.
        connection->connect();
        // 1600 chunks of 3200 bytes make 5,120,000 bytes, more than the socket buffers hold.
        for (int i = 0; i < 1600; ++i) connection->sendAudio(chunk(0, 3200));
        for (int i = 0; i < 900; ++i) {
            connection->sendAudio(chunk(static_cast<std::uint8_t>(i), 34));
            // A pause of 20 ms after every ninth message: 900 messages give 100 pauses, which
            // makes the two seconds.
            if (i % 9 == 8) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        clock.runUntilIdle();
        connection->finalize();
        // Reaches the finalize time-out. The delegate hears "close" from the connection at this
        // point, while the socket itself may end later, which is why the two are waited for
        // separately.
        clock.advance(5);
        ASSERT_TRUE(waitForEvent("close"));
        // The forced-closed socket reports its own end once the peer took the close frame
        // or the cut-off aborted it.
        ASSERT_TRUE(waitFor([&] { return factory->ends() == 1; }));

        connection->disconnect();
        connection->connect();
        connection->sendAudio(chunk(1));
        ASSERT_TRUE(waitForEvent("final:next dictation"));
        connection->finalize();
        // Waits for the count because "close" is already in the list from the first session.
        ASSERT_TRUE(waitFor([&] { return delegate.all().size() == 3; }));
        connection->disconnect();

        EXPECT_EQ(delegate.all(), (std::vector<std::string>{"close", "final:next dictation", "close"}));
        EXPECT_TRUE(log.contains("WebSocket finalize timeout — forcing close"));
        ASSERT_EQ(peer.connections().size(), 2u);
        // Exactly one chunk: none of the first session's backlog may reach the new session.
        EXPECT_EQ(peer.connections()[1].binaries(), std::vector<std::string>{std::string(640, '\1')});
    }
}

TEST_F(LiveConnection, ThreeDroppedConnectionsThenOneClose) {
    PeerScript script;
    script.onOpen = {PeerAction::drop()};
    RecognitionPeer peer({script});
    connectTo(peer.url());

    connection->connect();
    ASSERT_TRUE(waitFor([&] {
        // Each round moves time by half a second, so the reconnect delays pass without the test
        // having to know their lengths.
        clock.advance(0.5);
        return !delegate.all().empty();
    }));

    // The first attempt and three retries. The one script serves all four, so each is dropped as
    // soon as it opens.
    EXPECT_EQ(peer.connections().size(), 4u);
    EXPECT_EQ(delegate.all(), (std::vector<std::string>{"close"}));
    auto lines = reconnectLines();
    std::vector<std::string> reconnects;
    for (const auto& l : lines)
        if (l.rfind("WebSocket reconnecting", 0) == 0) reconnects.push_back(l);
    EXPECT_EQ(reconnects, (std::vector<std::string>{"WebSocket reconnecting (attempt 1/3)...",
                                                    "WebSocket reconnecting (attempt 2/3)...",
                                                    "WebSocket reconnecting (attempt 3/3)..."}));
}

// The service's refusal of a token (401 with its `dg-error` header) is never retried with
// the same token: the delegate is asked for a new one, which is tried once.
TEST_F(LiveConnection, RefusedTokenIsTriedOnceMoreWithANewTokenThenTheSessionEnds) {
    PeerScript script;
    script.handshake = PeerScript::Handshake::Refuse401;
    RecognitionPeer peer({script});
    connectTo(peer.url());

    connection->connect();
    connection->sendAudio(chunk(7));
    ASSERT_TRUE(waitForEvent("auth-error")) << testing::PrintToString(log.lines());
    // Ten seconds would be enough for ordinary retries. The count stays at 1 because the
    // connection waits for a new token instead of trying the refused one again.
    clock.advance(10);
    ASSERT_EQ(peer.connections().size(), 1u);
    // Setting the token is what starts the second attempt; the test does not call connect() again.
    connection->setAuthToken("fresh-token");
    ASSERT_TRUE(waitFor([&] {
        clock.advance(0.5);
        return delegate.all().size() == 2;
    }));

    const auto connections = peer.connections();
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[1].headers.at("authorization"), "Bearer fresh-token");
    // The second refusal ends the session with "close" and does not ask for a token once more.
    EXPECT_EQ(delegate.all(), (std::vector<std::string>{"auth-error", "close"}));
    EXPECT_EQ(connection->lastEnd(), RecognitionEnd::Lost);
    EXPECT_TRUE(log.contains("WebSocket handshake refused: HTTP 401")) << testing::PrintToString(log.lines());
}

// The real message sequence of a break: a final, an interim, the service's Error and its
// close 1011. The audio after the final goes again to the next connection, which recognises
// those words again; nothing between the two is lost.
TEST_F(LiveConnection, AudioSinceTheLastFinalIsSentAgainAfterTheServiceDropsTheConnection) {
    PeerScript first;
    first.onOpen = {PeerAction::metadata(), PeerAction::speechStarted(0.02)};
    // 9600 bytes are the three chunks of 3200, each 0.1 s long. The final covers 0 to 0.1 s, so
    // chunk 1 is settled; the interim settles nothing, so chunks 2 and 3 must be sent again.
    first.afterAudioBytes = {{9600,
                              {PeerAction::timedResult("First sentence.", true, 0, 0.1, true),
                               PeerAction::timedResult("and the second", false, 0.1, 0.2),
                               PeerAction::error("NET-0000", "The service has not transmitted a Text frame in time."),
                               PeerAction::close(1011, "NET-0000")}}};
    PeerScript second;
    // Times start from zero on the new connection. The 6400 bytes are the two resent chunks,
    // recognised as 0 to 0.2 s; chunk 4 then follows as 0.2 to 0.3 s.
    second.afterAudioBytes = {{6400, {PeerAction::timedResult("and the second", true, 0, 0.2)}}};
    second.onFinalize = {PeerAction::timedResult("Third part.", true, 0.2, 0.1, true, true),
                         PeerAction::utteranceEnd(0.3)};
    RecognitionPeer peer({first, second});
    connectTo(peer.url());

    connection->connect();
    for (std::uint8_t i = 1; i <= 3; ++i) connection->sendAudio(chunk(i, 3200));
    // Waits for both resent chunks before chunk 4 is sent, so the new audio is shown to follow the
    // old.
    ASSERT_TRUE(waitFor([&] {
        clock.advance(0.1);
        return peer.connections().size() == 2 && peer.connections()[1].binaries().size() >= 2;
    }));
    connection->sendAudio(chunk(4, 3200));
    ASSERT_TRUE(waitForEvent("final:and the second"));
    connection->finalize();
    ASSERT_TRUE(waitForEvent("close"));

    std::string resent;
    // Joined into one string, because what matters is the order of the bytes and not how they are
    // split into messages.
    for (const auto& b : peer.connections()[1].binaries()) resent += b;
    EXPECT_EQ(resent, std::string(3200, '\x02') + std::string(3200, '\x03') + std::string(3200, '\x04'));
    EXPECT_EQ(delegate.all(), (std::vector<std::string>{"final:First sentence.", "interim:and the second",
                                                        "final:and the second", "final:Third part.", "close"}));
    EXPECT_EQ(connection->lastEnd(), RecognitionEnd::Finished);
    EXPECT_TRUE(log.contains("WebSocket closed: code 1011, reason \"NET-0000\""));
    EXPECT_TRUE(
        log.contains("Recognition service error: NET-0000: The service has not transmitted a Text frame in time."));
}

// Audio the service cannot decode (1008, DATA-0000) would be refused again: no retry.
TEST_F(LiveConnection, StreamTheServiceRefusesIsNotTriedAgain) {
    PeerScript script;
    script.afterAudioBytes = {{640, {PeerAction::result("Hello", false), PeerAction::close(1008, "DATA-0000")}}};
    RecognitionPeer peer({script});
    connectTo(peer.url());

    connection->connect();
    connection->sendAudio(chunk(1));
    ASSERT_TRUE(waitFor([&] {
        clock.advance(0.5);
        return delegate.all().size() == 2;
    }));
    // Leaves ample time for a retry, so the single connection below means that none was planned.
    clock.advance(10);

    EXPECT_EQ(peer.connections().size(), 1u);
    EXPECT_EQ(delegate.all(), (std::vector<std::string>{"interim:Hello", "close"}));
    EXPECT_EQ(connection->lastEnd(), RecognitionEnd::Lost);
    EXPECT_TRUE(log.contains("WebSocket closed: code 1008, reason \"DATA-0000\""));
}

TEST_F(LiveConnection, AudioSentDuringTheReconnectGapArrivesInOrder) {
    PeerScript first;
    first.afterAudioBytes = {{1, {PeerAction::drop()}}};
    RecognitionPeer peer({first, PeerScript{}});
    connectTo(peer.url());
    connection->connect();
    connection->sendAudio(chunk(1));
    // The clock is not advanced here, so the reconnect stays pending and the next two chunks fall
    // into the gap.
    ASSERT_TRUE(waitFor(
        [&] { return !reconnectLines().empty() && reconnectLines().back().find("attempt 1/3") != std::string::npos; }));

    connection->sendAudio(chunk(2));
    connection->sendAudio(chunk(3));
    // Lets the first reconnect become due. Chunk 4 follows at once, possibly before the new
    // handshake is done, and must still line up behind the others.
    clock.advance(0.5);
    connection->sendAudio(chunk(4));
    ASSERT_TRUE(
        waitFor([&] { return peer.connections().size() == 2 && peer.connections()[1].binaries().size() == 4; }));

    // The chunk the dropped connection had taken (no result covered it) goes again, first.
    EXPECT_EQ(peer.connections()[1].binaries(),
              (std::vector<std::string>{std::string(640, '\1'), std::string(640, '\2'), std::string(640, '\3'),
                                        std::string(640, '\4')}));
}

TEST_F(LiveConnection, FinalizeWhileAReconnectIsPendingClosesAndNeverReopens) {
    PeerScript script;
    script.onOpen = {PeerAction::drop()};
    RecognitionPeer peer({script});
    connectTo(peer.url());
    connection->connect();
    // Holds the session between two connections: the drop has been logged, but the first retry has
    // not run because virtual time stands still.
    ASSERT_TRUE(waitFor(
        [&] { return !reconnectLines().empty() && reconnectLines().back().find("attempt 1/3") != std::string::npos; }));

    connection->finalize();
    // Passes both the pending reconnect and the finalize time-out. The peer must still have seen
    // one connection and the delegate one "close".
    clock.advance(10);
    ASSERT_TRUE(waitForEvent("close"));

    EXPECT_EQ(peer.connections().size(), 1u);
    EXPECT_EQ(delegate.all(), (std::vector<std::string>{"close"}));
}

TEST_F(LiveConnection, ConnectSoonAfterFinalizeIsNotCutOffByTheOldTimeout) {
    RecognitionPeer peer({PeerScript{}});
    connectTo(peer.url());
    connection->connect();
    connection->finalize();
    ASSERT_TRUE(waitForEvent("close"));
    connection->disconnect();
    clock.advance(1);
    connection->connect();
    ASSERT_TRUE(waitFor([&] { return peer.connections().size() == 2; }));

    // Finalize ran at virtual second 0 and the second connect at 1, so this reaches second 7: past
    // the old time-out at 5, but short of eight seconds into the new connection, when a keep-alive
    // would go out.
    clock.advance(6);
    connection->sendAudio(chunk(5));
    ASSERT_TRUE(waitFor([&] { return peer.connections()[1].binaries().size() == 1; }));
    EXPECT_FALSE(peer.connections()[1].ended);
    EXPECT_EQ(delegate.all(), (std::vector<std::string>{"close"}));
}

TEST_F(LiveConnection, SlowHandshakeStillConnects) {
    PeerScript script;
    // Passes in real time at the peer. Virtual time stands still meanwhile, so none of the
    // connection's own timers can run out during the handshake.
    script.acceptDelayMs = 1500;
    script.onOpen = {PeerAction::result("late but fine", true)};
    RecognitionPeer peer({script});
    connectTo(peer.url());
    connection->connect();
    connection->sendAudio(chunk(7));  // queued until the handshake completes

    ASSERT_TRUE(waitForEvent("final:late but fine"));
    ASSERT_TRUE(waitFor([&] { return peer.connections()[0].binaries().size() == 1; }));
}

TEST_F(LiveConnection, OversizedFrameIsNeverDelivered) {
    PeerScript script;
    // A well-formed result whose text alone is 2 MiB, so only its size can be the reason for not
    // delivering it.
    std::string huge = R"({"type":"Results","channel":{"alternatives":[{"transcript":")" +
                       std::string(2 * 1024 * 1024, 'x') + R"("}]}})";
    script.onOpen = {PeerAction::text(huge)};
    PeerScript second;
    second.onOpen = {PeerAction::result("after", true)};
    RecognitionPeer peer({script, second});
    connectTo(peer.url());
    connection->connect();

    // The oversized frame costs the first connection. The clock has to move for the reconnect to
    // happen, and the second script then delivers its result.
    ASSERT_TRUE(waitFor([&] {
        clock.advance(0.5);
        return !delegate.all().empty();
    }));
    // The first event of all is the second connection's result; the huge transcript would have
    // stood before it.
    EXPECT_EQ(delegate.all().at(0), "final:after");
}

// The client's own handshake time-out (60 s in the connection) with a short value.
struct ClientDelegate : WebSocketClientDelegate {
    std::mutex mutex;
    std::vector<std::string> events;
    void webSocketDidOpen() override {
        std::scoped_lock l(mutex);
        events.push_back("open");
    }
    void webSocketDidReceiveText(const std::string& t) override {
        std::scoped_lock l(mutex);
        events.push_back("text:" + t);
    }
    void webSocketDidReceiveBinary(const std::vector<std::uint8_t>&) override {}
    // The prefix keeps a failure apart from an ordinary close, so the test checks the error flag
    // and the reason in one string.
    void webSocketDidClose(int, const std::string& reason, bool wasError) override {
        std::scoped_lock l(mutex);
        events.push_back(std::string(wasError ? "error:" : "closed:") + reason);
    }
    std::vector<std::string> all() {
        std::scoped_lock l(mutex);
        return events;
    }
};

// Uses the socket client directly, without the connection. The predicate does not advance the
// virtual clock, so the time-out has to come from the client's own timer in real time.
TEST_F(LiveConnection, HandshakeThatNeverCompletesTimesOut) {
    PeerScript script;
    script.handshake = PeerScript::Handshake::NeverAnswer;
    RecognitionPeer peer({script});
    QtWebSocketClient client(network, "");
    // The test holds the strong reference: open() takes the delegate weakly, so a temporary passed
    // there would be gone before the time-out is reported.
    auto clientDelegate = std::make_shared<ClientDelegate>();
    WebSocketRequest request;
    request.url = peer.url() + "/ws";
    request.handshakeTimeoutSeconds = Seconds{0.3};

    client.open(request, clientDelegate);
    ASSERT_TRUE(waitFor([&] { return !clientDelegate->all().empty(); }));
    EXPECT_EQ(clientDelegate->all(), (std::vector<std::string>{"error:The request timed out."}));
}

}  // namespace
}  // namespace parlovo
