#include "recognition/DeepgramWebSocketImpl.h"

#include <gtest/gtest.h>

#include "fakes/FakeWebSocket.h"
#include "fakes/LogCapture.h"
#include "fakes/VirtualClock.h"
#include "platform/MemoryUserDefaults.h"

namespace parlovo {
namespace {

using test::FakeWebSocketClient;
using Bytes8 = std::vector<std::uint8_t>;

struct RecordingDelegate : DeepgramWebSocketDelegate {
    std::vector<std::string> events;
    void deepgramWebSocketDidReceiveTranscript(DeepgramWebSocket&, const std::string& text, bool isFinal) override {
        events.push_back((isFinal ? "final:" : "interim:") + text);
    }
    void deepgramWebSocketDidReceiveAuthError(DeepgramWebSocket&) override { events.push_back("auth-error"); }
    void deepgramWebSocketDidClose(DeepgramWebSocket&) override { events.push_back("close"); }
};

struct ConnectionFixture : ::testing::Test {
    test::VirtualClock clock;
    test::VirtualSerialQueue background{clock, "recognition.reconnect"};
    std::shared_ptr<test::FakeWebSocketFactory> factory =
        std::make_shared<test::FakeWebSocketFactory>([this](std::function<void()> fn) { clock.post(std::move(fn)); });
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::vector<std::string> keyterms;
    std::vector<std::string> printed;
    test::LogCapture log;
    RecordingDelegate delegate;
    std::shared_ptr<DeepgramWebSocketImpl> connection = DeepgramWebSocketImpl::create(
        {"wss://relay.test", "wss://direct.test"}, {&clock, &background, factory, defaults, [this] { return keyterms; },
                                                    [this](const std::string& line) { printed.push_back(line); }});

    ConnectionFixture() {
        connection->setDelegate(&delegate);
        connection->setAuthToken("tok");
    }
    std::shared_ptr<FakeWebSocketClient> socket() { return factory->last(); }
    std::size_t socketCount() { return factory->clients().size(); }
};

const std::string baseQuery =
    "encoding=linear16&sample_rate=16000&channels=1&model=nova-3&interim_results=true&smart_format=true&paragraphs="
    "true";

struct RouteCase {
    bool useProxy;
    std::string language;
    bool fillerWords;
    std::vector<std::string> keyterms;
    std::string url;
    std::string authorization;
};

class Route : public ConnectionFixture, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(Route, RequestCarriesTheQueryAndHeader) {
    const auto& c = GetParam();
    connection->setUseProxy(c.useProxy);
    connection->setLanguage(c.language);
    defaults->setBool(DeepgramWebSocketImpl::fillerWordsKey, c.fillerWords);
    keyterms = c.keyterms;

    connection->connect();

    auto request = socket()->request();
    EXPECT_EQ(request.url, c.url);
    EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{{"Authorization", c.authorization}}));
    EXPECT_EQ(request.handshakeTimeoutSeconds, Seconds{60});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Route,
    ::testing::Values(
        RouteCase{
            true,
            "en",
            true,
            {"OpenAI", "Kubernetes"},
            "wss://relay.test/ws?" + baseQuery + "&language=en&filler_words=true&keyterm=OpenAI&keyterm=Kubernetes",
            "Bearer tok"},
        RouteCase{true,
                  "de",
                  true,
                  {"OpenAI", "Kubernetes"},
                  "wss://relay.test/ws?" + baseQuery + "&language=de",
                  "Bearer tok"},
        RouteCase{true, "no", true, {"x"}, "wss://relay.test/ws?" + baseQuery + "&language=no", "Bearer tok"},
        RouteCase{false, "en", false, {}, "wss://direct.test/v1/listen?" + baseQuery + "&language=en", "Token tok"},
        // query components are percent-encoded, so a term cannot add items of its own
        RouteCase{
            true,
            "en",
            false,
            {"a b&model=x", "C++/é"},
            "wss://relay.test/ws?" + baseQuery + "&language=en&keyterm=a%20b%26model%3Dx&keyterm=C%2B%2B%2F%C3%A9",
            "Bearer tok"}));

TEST_F(ConnectionFixture, AudioIsSentOnlyWhileConnected) {
    connection->sendAudio({1});  // before connect: dropped
    connection->connect();
    connection->sendAudio({2});
    connection->sendAudio({});  // empty: would end the stream, never sent
    auto first = socket();
    connection->finalize();
    connection->sendAudio({3});  // finishing: the service has been told the audio ended
    clock.advance(5);            // forced close
    connection->sendAudio({4});
    connection->connect();
    connection->disconnect();
    connection->sendAudio({5});

    EXPECT_EQ(first->sentBinaries(), (std::vector<Bytes8>{{2}}));
    EXPECT_TRUE(socket()->sentBinaries().empty());
}

TEST_F(ConnectionFixture, LargePiecesGoOutInMessagesOfAtMostAHundredMilliseconds) {
    connection->connect();
    Bytes8 buffered(7040);
    for (std::size_t i = 0; i < buffered.size(); ++i) buffered[i] = static_cast<std::uint8_t>(i * 7);
    connection->sendAudio(buffered);
    connection->sendAudio(Bytes8(640, 1));

    auto sent = socket()->sentBinaries();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].size(), 3200u);
    EXPECT_EQ(sent[1].size(), 3200u);
    EXPECT_EQ(sent[2].size(), 640u);
    Bytes8 joined;
    for (std::size_t i = 0; i < 3; ++i) joined.insert(joined.end(), sent[i].begin(), sent[i].end());
    EXPECT_EQ(joined, buffered);
    EXPECT_EQ(sent[3], Bytes8(640, 1));
}

TEST_F(ConnectionFixture, KeepAliveEveryEightSecondsWhileConnected) {
    connection->connect();
    clock.advance(7.99);
    EXPECT_TRUE(socket()->sentTexts().empty());
    clock.advance(0.02);
    EXPECT_EQ(socket()->sentTexts(), (std::vector<std::string>{R"({"type":"KeepAlive"})"}));
    clock.advance(8);
    EXPECT_EQ(socket()->sentTexts().size(), 2u);
    connection->disconnect();
    clock.advance(30);
    EXPECT_EQ(socket()->sentTexts().size(), 2u);
}

TEST_F(ConnectionFixture, FinalizeSendsFinalizeThenCloseStreamAndThePeerClose) {
    connection->connect();
    connection->finalize();
    clock.runUntilIdle();
    socket()->peerReceivesText(
        R"({"type":"Results","from_finalize":true,"is_final":true,"channel":{"alternatives":[{"transcript":"last words"}]}})");
    socket()->peerCloses();
    clock.advance(10);

    EXPECT_EQ(socket()->sentTexts(), (std::vector<std::string>{R"({"type":"Finalize"})", R"({"type":"CloseStream"})"}));
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"final:last words", "close"}));
    EXPECT_TRUE(printed.empty());
}

TEST_F(ConnectionFixture, FinalizeTimeoutClosesAPeerThatNeverDoes) {
    connection->connect();
    connection->finalize();
    clock.advance(4.99);
    EXPECT_TRUE(delegate.events.empty());
    clock.advance(0.02);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"close"}));
    EXPECT_EQ(socket()->closeCodes(), (std::vector<int>{1000}));
    EXPECT_TRUE(log.contains("WebSocket finalize timeout — forcing close"));

    // The cancelled connection's own end is not a second close.
    socket()->fails("cancelled");
    clock.advance(10);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"close"}));
}

TEST_F(ConnectionFixture, FinalizeWhenNotConnectedReportsTheCloseOnTheMainQueue) {
    connection->finalize();
    EXPECT_TRUE(delegate.events.empty());
    clock.runUntilIdle();
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"close"}));
}

TEST_F(ConnectionFixture, ThreeFailedReopeningsThenOneClose) {
    connection->connect();
    for (int i = 0; i < 4; ++i) {
        socket()->fails("The network connection was lost.");
        clock.advance(0.5);
    }
    clock.advance(10);

    EXPECT_EQ(socketCount(), 4u);
    EXPECT_EQ(printed, (std::vector<std::string>{
                           "WebSocket receive error: The network connection was lost.",
                           "WebSocket reconnecting (attempt 1/3)...",
                           "WebSocket receive error: The network connection was lost.",
                           "WebSocket reconnecting (attempt 2/3)...",
                           "WebSocket receive error: The network connection was lost.",
                           "WebSocket reconnecting (attempt 3/3)...",
                           "WebSocket receive error: The network connection was lost.",
                       }));
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"close"}));

    // A new session starts counting again.
    printed.clear();
    connection->disconnect();
    connection->connect();
    socket()->fails("x");
    clock.runUntilIdle();
    EXPECT_EQ(printed.back(), "WebSocket reconnecting (attempt 1/3)...");
}

TEST_F(ConnectionFixture, ReopenWaitsHalfASecondAndKeepsTheQuery) {
    keyterms = {"OpenAI"};
    connection->connect();
    auto url = socket()->request().url;
    socket()->fails();
    clock.advance(0.49);
    EXPECT_EQ(socketCount(), 1u);
    clock.advance(0.02);
    ASSERT_EQ(socketCount(), 2u);
    EXPECT_EQ(socket()->request().url, url);
}

TEST_F(ConnectionFixture, AudioDuringTheReconnectGapIsSentInOrderAfterTheReopen) {
    connection->connect();
    socket()->peerOpens();
    connection->sendAudio({1});
    socket()->fails();
    clock.runUntilIdle();
    connection->sendAudio({2});
    connection->sendAudio({3});
    clock.advance(0.5);
    connection->sendAudio({4});

    EXPECT_EQ(factory->clients()[0]->sentBinaries(), (std::vector<Bytes8>{{1}}));
    EXPECT_EQ(socket()->sentBinaries(), (std::vector<Bytes8>{{2}, {3}, {4}}));
}

TEST_F(ConnectionFixture, AudioAfterAFailureIsHeldForTheReopenNotSentToTheDeadSocket) {
    connection->connect();
    socket()->peerOpens();
    auto first = socket();
    first->fails();              // seen on the network thread ...
    connection->sendAudio({5});  // ... before the main queue has dealt with it
    clock.advance(0.5);

    EXPECT_TRUE(first->sentBinaries().empty());
    ASSERT_EQ(socketCount(), 2u);
    EXPECT_EQ(socket()->sentBinaries(), (std::vector<Bytes8>{{5}}));
}

TEST_F(ConnectionFixture, AudioOfAHandshakeThatFailsIsHeldAgainForTheNextAttempt) {
    connection->connect();
    connection->sendAudio({1});
    socket()->fails();
    clock.runUntilIdle();
    connection->sendAudio({2});
    clock.advance(0.5);
    EXPECT_EQ(socket()->sentBinaries(), (std::vector<Bytes8>{{1}, {2}}));
    socket()->fails();  // the reopen's handshake fails too
    clock.advance(0.5);
    socket()->peerOpens();
    connection->sendAudio({3});
    socket()->fails();  // after the open: what went out is not sent twice
    clock.advance(0.5);

    auto clients = factory->clients();
    ASSERT_EQ(clients.size(), 4u);
    EXPECT_EQ(clients[2]->sentBinaries(), (std::vector<Bytes8>{{1}, {2}, {3}}));
    EXPECT_TRUE(clients[3]->sentBinaries().empty());
}

TEST_F(ConnectionFixture, ReopenScheduledForAnEndedSessionLeavesTheNextSessionAlone) {
    connection->connect();
    socket()->fails();
    clock.runUntilIdle();  // the reopen is scheduled
    connection->finalize();
    clock.runUntilIdle();
    connection->disconnect();
    connection->connect();
    auto second = socket();
    connection->sendAudio({1});
    clock.advance(1);
    connection->sendAudio({2});

    EXPECT_EQ(socketCount(), 2u);
    EXPECT_TRUE(second->closeCodes().empty());
    EXPECT_EQ(second->sentBinaries(), (std::vector<Bytes8>{{1}, {2}}));
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"close"}));
}

TEST_F(ConnectionFixture, ConnectOfANewSessionStartsWithNothingHeld) {
    connection->connect();
    socket()->fails();
    clock.runUntilIdle();
    connection->sendAudio({7});  // held for a reopen that the new session replaces
    connection->connect();
    connection->sendAudio({8});
    clock.advance(1);

    EXPECT_EQ(socketCount(), 2u);
    EXPECT_EQ(socket()->sentBinaries(), (std::vector<Bytes8>{{8}}));
}

TEST_F(ConnectionFixture, FinalizeRightAfterAFailureIsSeenReportsOneClose) {
    connection->connect();
    socket()->peerOpens();
    socket()->fails();  // the main queue has not dealt with it yet
    connection->finalize();
    clock.advance(10);

    EXPECT_EQ(socketCount(), 1u);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"close"}));
}

TEST_F(ConnectionFixture, FinalizeWhileAReconnectIsPendingClosesAtOnceAndNeverReopens) {
    connection->connect();
    socket()->fails();
    clock.runUntilIdle();
    connection->sendAudio({9});
    connection->finalize();
    clock.advance(10);

    EXPECT_EQ(socketCount(), 1u);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"close"}));
}

TEST_F(ConnectionFixture, ConnectSoonAfterFinalizeIsNotCutOffByTheOldTimeout) {
    connection->connect();
    connection->finalize();
    socket()->peerCloses();
    clock.advance(1);
    connection->disconnect();
    connection->connect();
    clock.advance(10);

    EXPECT_EQ(delegate.events, (std::vector<std::string>{"close"}));
    EXPECT_TRUE(socket()->closeCodes().empty());
}

TEST_F(ConnectionFixture, LateEndOfAnOldConnectionDoesNotTouchTheNewOne) {
    connection->connect();
    auto old = socket();
    connection->disconnect();
    connection->connect();
    old->fails();
    old->peerReceivesText(R"({"type":"Results","channel":{"alternatives":[{"transcript":"stale"}]}})");
    clock.advance(10);

    EXPECT_EQ(socketCount(), 2u);
    EXPECT_TRUE(delegate.events.empty());
    EXPECT_TRUE(printed.empty());
}

TEST_F(ConnectionFixture, SendFailuresAreOnlyPrinted) {
    connection->connect();
    socket()->failSendsWith("Socket is not connected");
    connection->sendAudio({1});
    clock.advance(8);
    connection->finalize();
    clock.runUntilIdle();

    EXPECT_EQ(printed, (std::vector<std::string>{
                           "WebSocket send error: Socket is not connected",
                           "WebSocket keep-alive error: Socket is not connected",
                           "WebSocket finalize error: Socket is not connected",
                           "WebSocket close stream error: Socket is not connected",
                       }));
}

TEST_F(ConnectionFixture, InboundMessagesReachTheDelegateInOrderAndBadOnesAreDropped) {
    connection->connect();
    auto s = socket();
    s->peerReceivesText(R"({"type":"Results","channel":{"alternatives":[{"transcript":"one"}]}})");
    s->peerReceivesBinary(Bytes8{0xff, 0xfe, '{'});
    s->peerReceivesText("not json");
    std::string big = R"({"type":"Results","channel":{"alternatives":[{"transcript":")" +
                      std::string(DeepgramWebSocketImpl::maxMessageBytes, 'x') + R"("}]}})";
    s->peerReceivesText(big);
    std::string two = R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"transcript":"two"}]}})";
    s->peerReceivesBinary(Bytes8(two.begin(), two.end()));
    s->peerReceivesText(R"({"type":"Error","status":401})");
    EXPECT_TRUE(delegate.events.empty());  // callbacks run on the main queue

    clock.runUntilIdle();
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"interim:one", "final:two", "auth-error"}));
}

struct DecodeCase {
    std::string message;
    DeepgramWebSocketImpl::Message::Kind kind;
    std::string text;
    bool isFinal;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, ReadsOnlyTheDocumentedMembers) {
    auto m = DeepgramWebSocketImpl::decodeMessage(GetParam().message);
    EXPECT_EQ(m.kind, GetParam().kind);
    EXPECT_EQ(m.text, GetParam().text);
    EXPECT_EQ(m.isFinal, GetParam().isFinal);
}

using Kind = DeepgramWebSocketImpl::Message::Kind;
INSTANTIATE_TEST_SUITE_P(
    Cases, Decode,
    ::testing::Values(
        DecodeCase{R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"transcript":"hello"}]}})",
                   Kind::Transcript, "hello", true},
        DecodeCase{R"({"type":"Results","channel":{"alternatives":[{"transcript":"hello"},{"transcript":"x"}]}})",
                   Kind::Transcript, "hello", false},
        DecodeCase{R"({"type":"Results","is_final":"yes","channel":{"alternatives":[{"transcript":"hi"}]}})",
                   Kind::Transcript, "hi", false},
        DecodeCase{R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"transcript":""}]}})",
                   Kind::Ignored, "", false},
        DecodeCase{R"({"type":"Results","channel":{"alternatives":[]}})", Kind::Ignored, "", false},
        DecodeCase{R"({"type":"Results","channel":{"alternatives":[{"transcript":"a"},3]}})", Kind::Ignored, "", false},
        DecodeCase{R"({"type":"Results","channel":[{"alternatives":[{"transcript":"a"}]}]})", Kind::Ignored, "", false},
        DecodeCase{R"({"type":"Results","channel":{"alternatives":[{"transcript":7}]}})", Kind::Ignored, "", false},
        DecodeCase{R"({"type":"Error","status":401})", Kind::AuthError, "", false},
        DecodeCase{R"({"type":"Error","status":"401","code":403})", Kind::AuthError, "", false},
        DecodeCase{R"({"type":"error","message":"Authentication failed"})", Kind::AuthError, "", false},
        DecodeCase{R"({"type":"error","message":5,"error":"bad AUTH token"})", Kind::AuthError, "", false},
        DecodeCase{R"({"type":"Error","code":400,"message":"Bad request"})", Kind::Ignored, "", false},
        DecodeCase{R"({"type":"ERROR","status":401})", Kind::Ignored, "", false},
        DecodeCase{R"({"type":"Metadata","request_id":"r"})", Kind::Ignored, "", false},
        DecodeCase{R"({"status":401})", Kind::Ignored, "", false},
        DecodeCase{R"(["Results"])", Kind::Ignored, "", false}, DecodeCase{"{\"type\":", Kind::Ignored, "", false}));

TEST(Utf8Check, AcceptsOnlyWellFormedText) {
    auto bytes = [](std::string s) { return Bytes8(s.begin(), s.end()); };
    EXPECT_TRUE(DeepgramWebSocketImpl::isValidUtf8(bytes("plain h\u00e9 \u20ac \U0001F600")));
    for (std::string bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"})
        EXPECT_FALSE(DeepgramWebSocketImpl::isValidUtf8(bytes(bad))) << bad.size();
}

}  // namespace
}  // namespace parlovo
