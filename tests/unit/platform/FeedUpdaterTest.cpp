/*
 * Tests a feed check in two halves: how one HTTP answer is judged against the running version, and
 * when requests go out. FeedVerdicts passes finished responses straight to evaluate(), with no
 * clock or client involved. The schedule test drives start() on a virtual clock, with a client
 * that keeps each completion until the test calls it.
 */
#include "platform/FeedUpdater.h"

#include <gtest/gtest.h>

#include "fakes/VirtualClock.h"

namespace parlovo {
namespace {

HttpResponse answer(int status, std::string body) {
    HttpResponse r;
    r.transportOk = true;
    r.status = status;
    r.body = std::move(body);
    return r;
}

TEST(FeedUpdater, FeedVerdicts) {
    struct Case {
        HttpResponse response;
        bool failed;
        std::optional<std::string> update;
    };
    HttpResponse noAnswer;
    noAnswer.transportError = "Connection refused";
    // The rows are judged against version 0.1.0. 0.10 is newer because its second part is 10
    // against 1. 0.0.9 has no url and still does not fail, as an older version offers nothing to
    // download, while 9.0 with a file: url fails instead of being offered.
    const Case cases[] = {
        {answer(200, R"({"version": "0.2.0", "url": "https://example.com/p.deb"})"), false, "0.2.0"},
        {answer(200, R"({"version": "0.10", "url": "https://example.com/p.deb"})"), false,
         "0.10"},  // numeric, not text order
        {answer(200, R"({"version": "0.1.0", "url": "https://example.com/p.deb"})"), false, std::nullopt},
        {answer(200, R"({"version": "0.0.9"})"), false, std::nullopt},
        {answer(200, R"({"version": "9.0", "url": "file:///etc/passwd"})"), true, std::nullopt},
        {answer(200, R"({"version": "9.x"})"), true, std::nullopt},
        {answer(200, "<html>"), true, std::nullopt},
        {answer(404, R"({"version": "9.0"})"), true, std::nullopt},
        {noAnswer, true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = FeedUpdater::evaluate(c.response, "0.1.0");
        EXPECT_EQ(r.failed, c.failed) << c.response.body;
        EXPECT_EQ(r.update ? std::optional<std::string>(r.update->version) : std::nullopt, c.update) << c.response.body;
        EXPECT_EQ(r.error.empty(), !r.failed);
    }
}

class RecordingHttp : public HttpClient {
public:
    void send(const HttpRequest& request, std::function<void(HttpResponse)> completion) override {
        requests.push_back(request);
        // Holding the completion keeps the request in flight, so the test decides when the answer
        // arrives.
        pending.push_back(std::move(completion));
    }
    std::vector<HttpRequest> requests;
    std::vector<std::function<void(HttpResponse)>> pending;
};

TEST(FeedUpdater, ChecksAfterStartThenDailyAndReportsEachCycleOnce) {
    test::VirtualClock clock;
    RecordingHttp http;
    auto updater = std::make_shared<FeedUpdater>(http, clock, "https://example.com/feed.json", "0.1.0");
    std::vector<UpdateCheckResult> cycles;
    updater->setCycleCallback([&](const UpdateCheckResult& r) { cycles.push_back(r); });

    updater->start();
    // One second short of the first delay nothing may be sent; the next second brings the request.
    clock.advance(FeedUpdater::kFirstCheckDelaySeconds - Seconds{1});
    EXPECT_TRUE(http.requests.empty());
    clock.advance(1);
    ASSERT_EQ(http.requests.size(), 1u);
    updater->checkForUpdates();  // already running: no second request
    http.pending[0](answer(200, R"({"version": "0.1.0"})"));
    clock.runUntilIdle();
    clock.advance(FeedUpdater::kCheckIntervalSeconds);

    EXPECT_EQ(http.requests.size(), 2u);
    EXPECT_EQ(http.requests[0].method, "GET");
    EXPECT_EQ(http.requests[0].url, "https://example.com/feed.json");
    // The second request is still unanswered, so only the first has produced a cycle.
    ASSERT_EQ(cycles.size(), 1u);
    EXPECT_FALSE(cycles[0].failed);
    EXPECT_FALSE(cycles[0].update.has_value());
}

}  // namespace
}  // namespace parlovo
