/*
 * Drives a DeepgramWebSocketImpl against fake sockets and a virtual clock, checking the request it
 * makes, which audio goes out on which connection, how a session ends or reopens, and what the
 * delegate hears. ConnectionFixture wires this up: connect() takes a socket from the fake factory,
 * the test plays the service through that socket's peer calls, and the delegate's callbacks are
 * recorded in order. Socket callbacks are posted to the clock, so their effects show only after
 * runUntilIdle() or advance(). Reopenings wait in virtual time too, so after a failure socket()
 * still returns the dead socket until the delay has passed. The decoding and UTF-8 tests at the
 * end call static functions and need no connection.
 */
#include "recognition/DeepgramWebSocketImpl.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "fakes/FakeWebSocket.h"
#include "fakes/LogCapture.h"
#include "fakes/VirtualClock.h"
#include "platform/MemoryUserDefaults.h"

namespace parlovo {
namespace {

using test::FakeWebSocketClient;
using Bytes8 = std::vector<std::uint8_t>;

// Flattens each callback into one tagged string, so comparing a single vector checks the kind,
// text, order and number of callbacks at once. An extra or missing "close" therefore fails a test
// as surely as wrong text does.
struct RecordingDelegate : DeepgramWebSocketDelegate {
    std::vector<std::string> events;
    void deepgramWebSocketDidReceiveTranscript(DeepgramWebSocket&, const std::string& text, bool isFinal) override {
        // An empty final result is recorded as "final:", so it stays distinct from no callback at
        // all.
        events.push_back((isFinal ? "final:" : "interim:") + text);
    }
    void deepgramWebSocketDidReceiveAuthError(DeepgramWebSocket&) override { events.push_back("auth-error"); }
    void deepgramWebSocketDidClose(DeepgramWebSocket&) override { events.push_back("close"); }
};

// Member order matters. The clock comes first because the queue and the factory's callback use it,
// and the connection comes last because its initialiser reads the members above it. Being last, it
// is also the first to be released, while the delegate and the vectors its callbacks refer to
// still exist.
struct ConnectionFixture : ::testing::Test {
    test::VirtualClock clock;
    // Shares the clock with the main queue, so advance() moves both along together and the delays
    // cost no real time.
    test::VirtualSerialQueue background{clock, "recognition.reconnect"};
    // The factory gets a way to post to the clock, which is why a peer call such as fails()
    // returns before the main queue has handled it. Several tests use that gap on purpose.
    std::shared_ptr<test::FakeWebSocketFactory> factory =
        std::make_shared<test::FakeWebSocketFactory>([this](std::function<void()> fn) { clock.post(std::move(fn)); });
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::vector<std::string> keyterms;
    std::vector<std::string> printed;
    test::LogCapture log;
    RecordingDelegate delegate;
    // The key terms are passed as a function that reads the member when called, so a test can fill
    // keyterms after construction, as long as it does so before connect(). Printed lines go to
    // their own vector, apart from the diagnostic log that LogCapture collects.
    std::shared_ptr<DeepgramWebSocketImpl> connection = DeepgramWebSocketImpl::create(
        {"wss://relay.test", "wss://direct.test"}, {&clock, &background, factory, defaults, [this] { return keyterms; },
                                                    [this](const std::string& line) { printed.push_back(line); }});

    // Sets a token but does not connect, so a test can still change the settings that go into the
    // request.
    ConnectionFixture() {
        connection->setDelegate(&delegate);
        connection->setAuthToken("tok");
    }
    // Returns the newest socket, so the same expression means a different socket after a reopening
    // or a second connect(). A test that still needs the older one must keep it in a local first.
    std::shared_ptr<FakeWebSocketClient> socket() { return factory->last(); }
    // The diagnostic log's lines that start with one of `prefixes`.
    std::vector<std::string> logged(std::initializer_list<const char*> prefixes) {
        // rfind with position 0 can match only at the start of the line, so a prefix quoted
        // further along does not count. Lines keep their log order, but a line that matches two of
        // the prefixes would be added twice, so pass prefixes that don't overlap.
        std::vector<std::string> out;
        for (const auto& line : log.lines())
            for (const char* p : prefixes)
                if (line.rfind(p, 0) == 0) out.push_back(line);
        return out;
    }
    // Counts dead sockets as well, so one more than before means exactly one new connection was
    // opened.
    std::size_t socketCount() { return factory->clients().size(); }
};

// 100 ms of audio whose every byte is `fill`.
Bytes8 tenth(std::uint8_t fill) { return Bytes8(DeepgramWebSocketImpl::bytesPerSecond / 10, fill); }

// Builds a result that covers the audio from `start` for `duration`, in seconds counted from the
// beginning of its connection. The transcript is pasted in without escaping, so it must not
// contain quotes or backslashes. std::to_string writes six decimals, so 0.1 becomes 0.100000.
std::string result(const std::string& transcript, bool isFinal, double start, double duration) {
    return R"({"type":"Results","is_final":)" + std::string(isFinal ? "true" : "false") +
           R"(,"speech_final":false,"from_finalize":false,"start":)" + std::to_string(start) + R"(,"duration":)" +
           std::to_string(duration) + R"(,"channel":{"alternatives":[{"transcript":")" + transcript +
           R"(","confidence":0.99}]}})";
}

// The fill byte of each 100 ms message sent on a socket.
std::vector<int> fills(const std::shared_ptr<FakeWebSocketClient>& s) {
    std::vector<int> out;
    // Only the first byte of a message is looked at, so pieces joined into one message would show
    // up as one entry. An empty message gives -1, which no byte value can equal.
    for (const auto& b : s->sentBinaries()) out.push_back(b.empty() ? -1 : b.front());
    return out;
}

// The audio format here fixes the sizes used in the tests: 16000 samples of 2 bytes on one channel
// are 32000 bytes a second, so 100 ms are 3200 bytes.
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
    // These settings have to be in place before connect(), which builds the URL and header from
    // them.
    connection->setUseProxy(c.useProxy);
    connection->setLanguage(c.language);
    defaults->setBool(DeepgramWebSocketImpl::fillerWordsKey, c.fillerWords);
    keyterms = c.keyterms;

    connection->connect();

    auto request = socket()->request();
    // Compares the whole URL, so the order of the query items counts as well as their presence. A
    // new query parameter has to be added to the expected strings in the same position.
    EXPECT_EQ(request.url, c.url);
    // Comparing the full vector also proves that no other header is sent.
    EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{{"Authorization", c.authorization}}));
    EXPECT_EQ(request.handshakeTimeoutSeconds, Seconds{60});
}

// The first two cases differ only in language: with "de", both filler_words and the key terms
// disappear although they are set. With "en" and filler words off, the item is left out rather
// than sent as false. The relay takes /ws with a Bearer header, the direct service /v1/listen with
// Token. In the last case é is encoded byte by byte, as its two UTF-8 bytes C3 and A9.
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
    // Kept because socket() will mean the second session's socket after the next connect().
    auto first = socket();
    connection->finalize();
    connection->sendAudio({3});  // finishing: the service has been told the audio ended
    clock.advance(5);            // forced close
    connection->sendAudio({4});
    connection->connect();
    connection->disconnect();
    connection->sendAudio({5});

    EXPECT_EQ(first->sentBinaries(), (std::vector<Bytes8>{{2}}));
    // Covers two pieces: {4}, sent after the forced close, was not saved up for the next session,
    // and {5} came after disconnect().
    EXPECT_TRUE(socket()->sentBinaries().empty());
}

TEST_F(ConnectionFixture, LargePiecesGoOutInMessagesOfAtMostAHundredMilliseconds) {
    connection->connect();
    Bytes8 buffered(7040);
    // 7 is odd, so the pattern takes 256 bytes to repeat, and 3200 is twelve and a half such runs.
    // The second message therefore starts half a run out of step with the first, and swapping the
    // two would make the joined bytes differ.
    for (std::size_t i = 0; i < buffered.size(); ++i) buffered[i] = static_cast<std::uint8_t>(i * 7);
    connection->sendAudio(buffered);
    // Sent on its own to show that a new piece is not merged into the 640 bytes left over from the
    // one before: 7040 = 3200 + 3200 + 640, then a fourth message.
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
    // The peer never opens this socket, so the eight seconds are counted from connect() and not
    // from the end of the handshake.
    connection->connect();
    clock.advance(7.99);
    EXPECT_TRUE(socket()->sentTexts().empty());
    clock.advance(0.02);
    EXPECT_EQ(socket()->sentTexts(), (std::vector<std::string>{R"({"type":"KeepAlive"})"}));
    // Brings the clock to 16.01 s, just past the second tick at 16 s.
    clock.advance(8);
    EXPECT_EQ(socket()->sentTexts().size(), 2u);
    connection->disconnect();
    // Long enough for three more ticks, had disconnect() left the timer running.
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
    // Runs past the five-second finalize time-out, to show that a peer which closed in time gets
    // no forced close and the delegate no second "close".
    clock.advance(10);

    EXPECT_EQ(socket()->sentTexts(), (std::vector<std::string>{R"({"type":"Finalize"})", R"({"type":"CloseStream"})"}));
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"final:last words", "close"}));
    EXPECT_TRUE(printed.empty());
}

TEST_F(ConnectionFixture, FinalizeTimeoutClosesAPeerThatNeverDoes) {
    connection->connect();
    connection->finalize();
    // 4.99 s and then 5.01 s bracket the five-second limit from both sides.
    clock.advance(4.99);
    EXPECT_TRUE(delegate.events.empty());
    clock.advance(0.02);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"close"}));
    EXPECT_EQ(socket()->closeCodes(), (std::vector<int>{1000}));
    EXPECT_TRUE(log.contains("WebSocket finalize timeout — forcing close"));
    EXPECT_EQ(connection->lastEnd(), RecognitionEnd::CutOff);

    // The cancelled connection's own end is not a second close.
    socket()->fails("cancelled");
    clock.advance(10);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"close"}));
}

// For a long stream sent faster than real time, the service is still answering well after
// finalize(): the time-out then counts from its last result.
TEST_F(ConnectionFixture, FinalizeTimeoutCanCountFromTheLastResult) {
    // The results arrive 4, 8, 12 and 16 s after finalize(). Counting from finalize() would cut
    // the session off at 5 s. Counting from the last result moves the limit to 21 s, so nothing
    // happens at 20.9 s and the close has come by 21.1 s.
    connection->setFinalizeTimeoutCountsFromLastResult(true);
    connection->connect();
    socket()->peerOpens();
    connection->finalize();
    for (int i = 0; i < 4; ++i) {
        clock.advance(4);
        socket()->peerReceivesText(result("segment", true, i, 1));
    }
    clock.advance(4.9);
    EXPECT_EQ(delegate.events.size(), 4u);  // the results, no close yet
    clock.advance(0.2);

    EXPECT_EQ(delegate.events.back(), "close");
    EXPECT_EQ(connection->lastEnd(), RecognitionEnd::CutOff);
}

// After finalize() only the service's normal close says it sent everything.
TEST_F(ConnectionFixture, HowTheServiceClosesAfterFinalizeSaysWhetherTheTranscriptIsWhole) {
    // All the cases share one connection object. After finalize() even a 1011 or a lost network,
    // which would otherwise lead to a reopening, ends the session at once, since the clock is not
    // advanced here. The ending is then told apart only through lastEnd().
    const struct {
        const char* name;
        std::function<void(FakeWebSocketClient&)> end;
        RecognitionEnd expected;
    } cases[] = {
        {"normal close", [](FakeWebSocketClient& s) { s.peerCloses(1000); }, RecognitionEnd::Finished},
        {"1011", [](FakeWebSocketClient& s) { s.peerCloses(1011, "NET-0000"); }, RecognitionEnd::Lost},
        {"connection lost", [](FakeWebSocketClient& s) { s.fails(); }, RecognitionEnd::Lost},
    };
    for (const auto& c : cases) {
        // The previous case left its "close" in the list.
        delegate.events.clear();
        connection->connect();
        socket()->peerOpens();
        connection->finalize();
        c.end(*socket());
        clock.runUntilIdle();

        EXPECT_EQ(delegate.events, (std::vector<std::string>{"close"})) << c.name;
        EXPECT_EQ(connection->lastEnd(), c.expected) << c.name;
        // Ends this session so that the next case's connect() begins a new one.
        connection->disconnect();
    }
}

TEST_F(ConnectionFixture, FinalizeWhenNotConnectedReportsTheCloseOnTheMainQueue) {
    // The close must not arrive from inside finalize() itself, so the caller is never re-entered.
    // It is posted and shows up only once the queue runs.
    connection->finalize();
    EXPECT_TRUE(delegate.events.empty());
    clock.runUntilIdle();
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"close"}));
}

TEST_F(ConnectionFixture, ThreeFailedReopeningsThenOneClose) {
    connection->connect();
    // Four failures: the first connection and its three reopenings. Advancing by exactly the
    // half-second delay means socket() is already the next connection when the loop comes round,
    // except after the last failure, which opens nothing.
    for (int i = 0; i < 4; ++i) {
        socket()->fails("The network connection was lost.");
        clock.advance(0.5);
    }
    // Time enough for a fifth connection to appear if the limit did not hold.
    clock.advance(10);

    EXPECT_EQ(socketCount(), 4u);
    EXPECT_EQ(logged({"WebSocket receive error", "WebSocket reconnecting"}),
              (std::vector<std::string>{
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
    log.clear();
    connection->disconnect();
    connection->connect();
    socket()->fails("x");
    // Running the queue without advancing the clock is enough, because the attempt is logged when
    // the reopening is scheduled and not when it happens.
    clock.runUntilIdle();
    EXPECT_EQ(logged({"WebSocket reconnecting"}).back(), "WebSocket reconnecting (attempt 1/3)...");
}

TEST_F(ConnectionFixture, ReopenWaitsHalfASecondAndKeepsTheQuery) {
    keyterms = {"OpenAI"};
    connection->connect();
    // Copied now, since socket() will return the reopened connection by the time the URLs are
    // compared.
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
    // Lets the main queue handle the failure without using up the half-second delay, so the next
    // two pieces fall inside the gap.
    clock.runUntilIdle();
    connection->sendAudio({2});
    connection->sendAudio({3});
    clock.advance(0.5);
    connection->sendAudio({4});

    // {1} went out before the break and no final result covered it: it goes again, first.
    EXPECT_EQ(factory->clients()[0]->sentBinaries(), (std::vector<Bytes8>{{1}}));
    EXPECT_EQ(socket()->sentBinaries(), (std::vector<Bytes8>{{1}, {2}, {3}, {4}}));
}

TEST_F(ConnectionFixture, AudioAfterAFailureIsHeldForTheReopenNotSentToTheDeadSocket) {
    connection->connect();
    socket()->peerOpens();
    auto first = socket();
    first->fails();              // seen on the network thread ...
    connection->sendAudio({5});  // ... before the main queue has dealt with it
    // First handles the failure that is still queued, then runs out the delay that this handling
    // starts.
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
    // After the open, with a final result covering all of it: nothing is sent twice.
    socket()->peerReceivesText(
        R"({"type":"Results","is_final":true,"start":0,"duration":1,"channel":{"alternatives":[{"transcript":"x"}]}})");
    socket()->fails();
    clock.advance(0.5);

    auto clients = factory->clients();
    // The first client got {1} and failed. The second got {1} and {2} but never opened, so both
    // were held again. The third got them joined as {1, 2}, then {3}, and a final result covered
    // them all. The fourth therefore starts with nothing to repeat.
    ASSERT_EQ(clients.size(), 4u);
    // Audio sent again goes out in 100 ms messages, so small chunks arrive joined.
    EXPECT_EQ(clients[2]->sentBinaries(), (std::vector<Bytes8>{{1, 2}, {3}}));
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
    // Passes the moment at which the first session's reopening was due. Had it still run, there
    // would be a third socket, or the second would have been closed.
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
    // Called without disconnect() on purpose: connect() alone has to drop both the pending
    // reopening and the audio held for it.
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
    // Covers the reopening delay and the finalize time-out together, so neither a second socket
    // nor a second "close" can be merely late.
    clock.advance(10);

    EXPECT_EQ(socketCount(), 1u);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"close"}));
}

TEST_F(ConnectionFixture, FinalizeWhileAReconnectIsPendingClosesAtOnceAndNeverReopens) {
    connection->connect();
    socket()->fails();
    clock.runUntilIdle();
    // Held for a reopening that finalize() then cancels, so this audio is given up with the
    // session and does not delay its close.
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
    // The new session starts 1 s after finalize(), so the old limit at 5 s falls within the 10 s
    // that follow. If it were not tied to its own session, it would close the new socket with code
    // 1000.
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
    // The session has moved on, so neither call may count against the new connection: no
    // reopening, no text and no "close".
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
    // Exactly one keep-alive comes due in this time, which gives the second printed line.
    clock.advance(8);
    connection->finalize();
    clock.runUntilIdle();

    // If a failed send ended the connection, the later messages would go to a new socket that has
    // no send failure set, and the list would be shorter.
    EXPECT_EQ(printed, (std::vector<std::string>{
                           "WebSocket send error: Socket is not connected",
                           "WebSocket keep-alive error: Socket is not connected",
                           "WebSocket finalize error: Socket is not connected",
                           "WebSocket close stream error: Socket is not connected",
                       }));
}

TEST_F(ConnectionFixture, AudioNoFinalResultCoveredIsSentAgainFirstOnTheNextConnection) {
    connection->connect();
    socket()->peerOpens();
    // The three pieces cover 0 to 0.3 s. The final result settles the first 0.1 s, which is piece
    // 1, while the interim one for 0.1 to 0.3 s settles nothing, so 2 and 3 have to go again.
    for (std::uint8_t i = 1; i <= 3; ++i) connection->sendAudio(tenth(i));
    socket()->peerReceivesText(result("First sentence.", true, 0, 0.1));
    socket()->peerReceivesText(result("and the second", false, 0.1, 0.2));
    socket()->peerReceivesText(R"({"type":"Error","err_code":"NET-0000","err_msg":"internal"})");
    socket()->peerCloses(1011, "NET-0000");
    clock.runUntilIdle();
    connection->sendAudio(tenth(4));  // during the gap
    // A 1011 with this reason is backed off for one second rather than the usual half, so a
    // shorter step would end before the reopening.
    clock.advance(1);

    ASSERT_EQ(socketCount(), 2u);
    // The words of 2 and 3 are recognised again by the new connection, before anything newer.
    EXPECT_EQ(fills(socket()), (std::vector<int>{2, 3, 4}));
    // The interim text stays until the new connection's results replace it.
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"final:First sentence.", "interim:and the second"}));
}

TEST_F(ConnectionFixture, InterimTextIsKeptAsFinalWhenItsAudioCanNoLongerBeSentAgain) {
    connection->connect();
    socket()->peerOpens();
    // Eleven seconds without a final result: more than is kept for a resend.
    for (int i = 0; i < 110; ++i) connection->sendAudio(tenth(static_cast<std::uint8_t>(i)));
    socket()->peerReceivesText(result("a long run", false, 0, 10.5));
    socket()->fails();
    clock.advance(1);

    ASSERT_EQ(socketCount(), 2u);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"interim:a long run", "final:a long run"}));
    // Only the audio after the interim text goes again.
    EXPECT_EQ(fills(socket()), (std::vector<int>{105, 106, 107, 108, 109}));
}

TEST_F(ConnectionFixture, EmptyFinalResultReachesTheDelegateToWithdrawTheInterim) {
    connection->connect();
    socket()->peerReceivesText(result("Yeah.", false, 0, 0.5));
    // Both results cover the same half second. Without the empty final, the delegate would have no
    // sign that "Yeah." no longer stands.
    socket()->peerReceivesText(result("", true, 0, 0.5));
    clock.runUntilIdle();
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"interim:Yeah.", "final:"}));
}

struct EndCase {
    const char* name;
    std::function<void(FakeWebSocketClient&)> end;  // how every connection ends
    std::size_t connections;                        // opened in all
    double firstReopenAfter;                        // seconds; 0 when none
};

class ConnectionEnd : public ConnectionFixture, public ::testing::WithParamInterface<EndCase> {};

// Close codes, handshake refusals and Error messages decide: what can never succeed is not
// tried again, a busy service is asked again later, and a session that gives up says so.
TEST_P(ConnectionEnd, DecidesWhetherAndWhenToTryAgain) {
    const auto& c = GetParam();
    connection->connect();
    // Times are measured from here, because the clock's own starting value is not assumed.
    const double start = clock.now().count();
    double reopenedAt = 0;
    std::size_t ended = 0;  // each connection ends once, as the case says
    // At most 400 steps of 0.05 s, or 20 s, and it stops at the first callback. The longest case
    // needs about 1 + 2 + 4 = 7 s of back-off, so a session that never gives up fails the checks
    // below and does not hang the run.
    for (int step = 0; step < 400 && delegate.events.empty(); ++step) {
        if (socketCount() > ended) {
            // `ended` is still 1 when the second socket is first seen, so this records only the
            // first reopening.
            if (ended == 1) reopenedAt = clock.now().count() - start;
            ended = socketCount();
            c.end(*socket());
        }
        clock.advance(0.05);
    }
    EXPECT_EQ(socketCount(), c.connections) << c.name;
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"close"})) << c.name;
    EXPECT_EQ(connection->lastEnd(), RecognitionEnd::Lost) << c.name;
    if (c.firstReopenAfter > 0) {
        // The time is seen in steps of 0.05 s, so the tolerance has to be slightly wider than one
        // step.
        EXPECT_NEAR(reopenedAt, c.firstReopenAfter, 0.06) << c.name;
    }
}

// Four connections mean the first one and three reopenings, one means the service's answer is
// taken as final. The BAD_REQUEST case shows an Error message outweighing the close code after it:
// a 1011 by itself would be tried again.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionEnd,
    ::testing::Values(
        EndCase{"lost network", [](FakeWebSocketClient& s) { s.fails(); }, 4, 0.5},
        EndCase{"1001 going away",
                [](FakeWebSocketClient& s) {
                    s.peerOpens();
                    s.peerCloses(1001, "going away");
                },
                4, 0.5},
        EndCase{"1011 NET-0000, backed off",
                [](FakeWebSocketClient& s) {
                    s.peerOpens();
                    s.peerCloses(1011, "NET-0000");
                },
                4, 1.0},
        EndCase{"1008 DATA-0000, never again",
                [](FakeWebSocketClient& s) {
                    s.peerOpens();
                    s.peerCloses(1008, "DATA-0000");
                },
                1, 0},
        EndCase{"Error BAD_REQUEST then 1011",
                [](FakeWebSocketClient& s) {
                    s.peerOpens();
                    s.peerReceivesText(R"({"type":"Error","err_code":"BAD_REQUEST","err_msg":"bad","status":400})");
                    s.peerCloses(1011, "");
                },
                1, 0},
        EndCase{"handshake 429, backed off", [](FakeWebSocketClient& s) { s.refusesHandshake(429); }, 4, 1.0},
        EndCase{"handshake 503, backed off", [](FakeWebSocketClient& s) { s.refusesHandshake(503); }, 4, 1.0},
        EndCase{"handshake 400, never again", [](FakeWebSocketClient& s) { s.refusesHandshake(400); }, 1, 0}),
    [](const auto& info) {
        std::string n;
        // GoogleTest accepts only letters, digits and underscores in these names, so "handshake
        // 400, never again" becomes handshake_400__never_again. Names must still differ after
        // this. The cast is needed because std::isalnum is undefined for negative char values.
        for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

TEST_F(ConnectionFixture, BackOffDoublesForABusyService) {
    connection->connect();
    std::vector<double> opened;
    // The sockets open about 1, 3 and 7 s after the first refusal, so the gaps are 2 s and 4 s.
    // Three refusals use up all the reopenings: with a fourth, the inner loop would wait for a
    // socket that never opens.
    for (int i = 0; i < 3; ++i) {
        socket()->refusesHandshake(503);
        const auto before = socketCount();
        while (socketCount() == before) clock.advance(0.05);
        opened.push_back(clock.now().count());
    }
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_NEAR(opened[1] - opened[0], 2.0, 0.06);
    EXPECT_NEAR(opened[2] - opened[1], 4.0, 0.06);
}

struct RefusalCase {
    const char* name;
    std::function<void(FakeWebSocketClient&)> refuse;
};

class TokenRefusal : public ConnectionFixture, public ::testing::WithParamInterface<RefusalCase> {};

// A refused token is never retried as it is: the delegate is asked for a new one, which is
// tried once; a second refusal ends the session.
TEST_P(TokenRefusal, AsksOnceForANewTokenAndTriesItOnce) {
    const auto& c = GetParam();
    connection->connect();
    connection->sendAudio(tenth(1));
    c.refuse(*socket());
    // Far longer than any back-off, to show that the session really waits for a token and is not
    // just slow to retry.
    clock.advance(10);
    ASSERT_EQ(socketCount(), 1u) << c.name;
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"auth-error"})) << c.name;

    connection->setAuthToken("fresh");
    clock.advance(0.5);
    ASSERT_EQ(socketCount(), 2u) << c.name;
    // The fixture never calls setUseProxy(), so this is the relay's Bearer form of the header.
    EXPECT_EQ(socket()->request().headers.at(0).second, "Bearer fresh");
    EXPECT_EQ(fills(socket()), (std::vector<int>{1})) << c.name;  // the audio is not lost
    // The same refusal again, now of the new token. It must give "close" and not another
    // "auth-error", or the session could go on asking for ever.
    c.refuse(*socket());
    clock.advance(10);

    EXPECT_EQ(socketCount(), 2u) << c.name;
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"auth-error", "close"})) << c.name;
    EXPECT_EQ(connection->lastEnd(), RecognitionEnd::Lost);
}

// In the first two cases the handshake itself is refused, so the socket never opens. In the third,
// the Error message sent beforehand is what makes the 1008 a token problem: a 1008 with no such
// message ends the session at once. The names are used as they are, so they may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenRefusal,
    ::testing::Values(RefusalCase{"handshake401", [](FakeWebSocketClient& s) { s.refusesHandshake(401); }},
                      RefusalCase{"handshake403", [](FakeWebSocketClient& s) { s.refusesHandshake(403); }},
                      RefusalCase{
                          "errorMessageThen1008",
                          [](FakeWebSocketClient& s) {
                              s.peerOpens();
                              s.peerReceivesText(
                                  R"({"type":"Error","err_code":"INVALID_AUTH","err_msg":"Invalid credentials."})");
                              s.peerCloses(1008, "");
                          }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionFixture, TokenRefreshedBeforeTheCloseIsTriedAtOnce) {
    connection->connect();
    socket()->peerOpens();
    socket()->peerReceivesText(R"({"type":"Error","status":401,"message":"token expired"})");
    // Delivers the "auth-error" first, so the new token below comes as an answer to it while the
    // old connection is still open.
    clock.runUntilIdle();
    connection->setAuthToken("fresh");  // the refresh came back before the service closed
    socket()->peerCloses(1008, "");
    clock.advance(0.5);

    ASSERT_EQ(socketCount(), 2u);
    EXPECT_EQ(socket()->request().headers.at(0).second, "Bearer fresh");
    // One request for a token only: the 1008 that follows must not ask again, since the token it
    // concerns has already been replaced.
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"auth-error"}));
}

TEST_F(ConnectionFixture, StopWhileWaitingForATokenEndsTheSessionAsLost) {
    connection->connect();
    socket()->refusesHandshake(401);
    clock.runUntilIdle();
    connection->finalize();
    clock.runUntilIdle();

    EXPECT_EQ(delegate.events, (std::vector<std::string>{"auth-error", "close"}));
    EXPECT_EQ(connection->lastEnd(), RecognitionEnd::Lost);
    // disconnect() also resets lastEnd(), so read how a session ended before calling it.
    connection->disconnect();  // the next session starts afresh
    EXPECT_EQ(connection->lastEnd(), RecognitionEnd::Finished);
}

TEST_F(ConnectionFixture, WhyTheServiceEndedAConnectionIsLoggedOnce) {
    connection->connect();
    EXPECT_TRUE(logged({"WebSocket connected"}).empty());  // not before the handshake
    socket()->peerOpens();
    socket()->peerReceivesText(R"({"type":"Warning","warn_code":"LOW_AUDIO","warn_msg":"Audio is quiet"})");
    socket()->peerReceivesText(R"({"type":"Error","err_code":"NET-0000","err_msg":"No text frame in time"})");
    socket()->peerCloses(1011, "NET-0000");
    // Passes the one-second back-off, so the refusal below meets the reopened connection.
    clock.advance(1.5);
    socket()->refusesHandshake(503);
    clock.runUntilIdle();

    EXPECT_EQ(logged({"WebSocket connected", "Recognition service", "WebSocket closed", "WebSocket handshake"}),
              (std::vector<std::string>{
                  "WebSocket connected",
                  "Recognition service warning: LOW_AUDIO: Audio is quiet",
                  "Recognition service error: NET-0000: No text frame in time",
                  "WebSocket closed: code 1011, reason \"NET-0000\"",
                  "WebSocket handshake refused: HTTP 503",
              }));
    // "tok" is the fixture's token, and the search is for a plain substring. A log line that
    // merely contained the word "token" in this scenario would fail here too.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("tok"), std::string::npos) << line;
}

TEST_F(ConnectionFixture, InboundMessagesReachTheDelegateInOrderAndBadOnesAreDropped) {
    connection->connect();
    auto s = socket();
    s->peerReceivesText(R"({"type":"Results","channel":{"alternatives":[{"transcript":"one"}]}})");
    // 0xff can never occur in UTF-8, so this message is dropped before its brace matters. Neither
    // it nor the other bad messages end the connection, as the later "final:two" shows.
    s->peerReceivesBinary(Bytes8{0xff, 0xfe, '{'});
    s->peerReceivesText("not json");
    // The filler alone is as long as the limit, so the JSON around it takes the message over.
    std::string big = R"({"type":"Results","channel":{"alternatives":[{"transcript":")" +
                      std::string(DeepgramWebSocketImpl::maxMessageBytes, 'x') + R"("}]}})";
    s->peerReceivesText(big);
    std::string two = R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"transcript":"two"}]}})";
    // The same kind of JSON in a binary message, which has to be decoded just like text.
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

// The text and the final flag are checked for every kind, so a message that is ignored or reports
// an error must leave them empty and false.
TEST_P(Decode, ReadsOnlyTheDocumentedMembers) {
    auto m = DeepgramWebSocketImpl::decodeMessage(GetParam().message);
    EXPECT_EQ(m.kind, GetParam().kind);
    EXPECT_EQ(m.text, GetParam().text);
    EXPECT_EQ(m.isFinal, GetParam().isFinal);
}

using Kind = DeepgramWebSocketImpl::Message::Kind;
// An is_final that is not a boolean counts as false, and one malformed alternative discards the
// whole message even if the first is good. The type is matched as Error or error but not ERROR. An
// authentication problem is recognised from a 401, from a code of 403, from INVALID_AUTH, or from
// "auth" in any letter case in the message or error text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Decode,
    ::testing::Values(
        DecodeCase{R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"transcript":"hello"}]}})",
                   Kind::Transcript, "hello", true},
        DecodeCase{R"({"type":"Results","channel":{"alternatives":[{"transcript":"hello"},{"transcript":"x"}]}})",
                   Kind::Transcript, "hello", false},
        DecodeCase{R"({"type":"Results","is_final":"yes","channel":{"alternatives":[{"transcript":"hi"}]}})",
                   Kind::Transcript, "hi", false},
        // An empty final withdraws the interim text; an empty interim says nothing.
        DecodeCase{R"({"type":"Results","is_final":true,"channel":{"alternatives":[{"transcript":""}]}})",
                   Kind::Transcript, "", true},
        DecodeCase{R"({"type":"Results","is_final":false,"channel":{"alternatives":[{"transcript":""}]}})",
                   Kind::Ignored, "", false},
        DecodeCase{R"({"type":"Results","channel":{"alternatives":[]}})", Kind::Ignored, "", false},
        DecodeCase{R"({"type":"Results","channel":{"alternatives":[{"transcript":"a"},3]}})", Kind::Ignored, "", false},
        DecodeCase{R"({"type":"Results","channel":[{"alternatives":[{"transcript":"a"}]}]})", Kind::Ignored, "", false},
        DecodeCase{R"({"type":"Results","channel":{"alternatives":[{"transcript":7}]}})", Kind::Ignored, "", false},
        DecodeCase{R"({"type":"Error","status":401})", Kind::AuthError, "", false},
        DecodeCase{R"({"type":"Error","status":"401","code":403})", Kind::AuthError, "", false},
        DecodeCase{R"({"type":"error","message":"Authentication failed"})", Kind::AuthError, "", false},
        DecodeCase{R"({"type":"error","message":5,"error":"bad AUTH token"})", Kind::AuthError, "", false},
        DecodeCase{R"({"type":"Error","code":400,"message":"Bad request"})", Kind::Error, "", false},
        DecodeCase{R"({"type":"Error","err_code":"INVALID_AUTH","err_msg":"Invalid credentials."})", Kind::AuthError,
                   "", false},
        DecodeCase{R"({"type":"Warning","warn_code":"W","warn_msg":"slow"})", Kind::Warning, "", false},
        DecodeCase{R"({"type":"ERROR","status":401})", Kind::Ignored, "", false},
        DecodeCase{R"({"type":"Metadata","request_id":"r"})", Kind::Ignored, "", false},
        DecodeCase{R"({"status":401})", Kind::Ignored, "", false},
        DecodeCase{R"(["Results"])", Kind::Ignored, "", false}, DecodeCase{"{\"type\":", Kind::Ignored, "", false}));

TEST(Utf8Check, AcceptsOnlyWellFormedText) {
    auto bytes = [](std::string s) { return Bytes8(s.begin(), s.end()); };
    // One character each of one, two, three and four bytes, besides the plain letters. The escapes
    // yield these bytes only when the compiler's execution character set is UTF-8.
    EXPECT_TRUE(DeepgramWebSocketImpl::isValidUtf8(bytes("plain h\u00e9 \u20ac \U0001F600")));
    // In order: a byte that is never valid, a lead byte with nothing after it, an overlong form of
    // "/", the surrogate U+D800, U+110000 just past the last code point, and the euro sign without
    // its third byte. A failure prints the length, because the bytes themselves may not be
    // printable.
    for (std::string bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"})
        EXPECT_FALSE(DeepgramWebSocketImpl::isValidUtf8(bytes(bad))) << bad.size();
}

}  // namespace
}  // namespace parlovo
