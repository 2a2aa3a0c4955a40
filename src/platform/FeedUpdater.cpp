/*
 * Runs update checks as a loop over the main queue: a timer starts a cycle, the HTTP reply is
 * judged into a result, and the result is posted back to the main queue, where the cycle is closed
 * and the callback told. The closures hold only weak pointers, so the object must already be owned
 * by a shared_ptr when a check is started or scheduled; a reply that arrives after its destruction
 * is dropped.
 */
#include "platform/FeedUpdater.h"

#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

namespace parlovo {

FeedUpdater::FeedUpdater(HttpClient& http, MainQueue& main, std::string feedURL, std::string currentVersion)
    : http_(http), main_(main), feedURL_(std::move(feedURL)), currentVersion_(std::move(currentVersion)) {}

FeedUpdater::~FeedUpdater() { timer_.cancel(); }

void FeedUpdater::setCycleCallback(std::function<void(const UpdateCheckResult&)> fn) { callback_ = std::move(fn); }

void FeedUpdater::start() { scheduleNext(kFirstCheckDelaySeconds); }

void FeedUpdater::scheduleNext(Seconds delay) {
    // Keeps a single timer chain: calling start() again restarts the delay instead of adding a
    // second daily check.
    timer_.cancel();
    std::weak_ptr<FeedUpdater> weak = weak_from_this();
    timer_ = main_.postAfter(delay, [weak] {
        if (auto self = weak.lock()) {
            self->checkForUpdates();
            self->scheduleNext(kCheckIntervalSeconds);
        }
    });
}

void FeedUpdater::checkForUpdates() {
    if (inFlight_) return;  // one cycle at a time; the running one reports
    inFlight_ = true;
    HttpRequest request;
    request.method = "GET";
    request.url = feedURL_;
    request.headers = {{"Accept", "application/json"}};
    request.timeoutSeconds = Seconds{30};
    std::weak_ptr<FeedUpdater> weak = weak_from_this();
    std::string version = currentVersion_;
    // The reply may come after this object is gone, so the queue is captured directly and must
    // outlive pending requests.
    MainQueue* main = &main_;
    http_.send(request, [weak, version, main](HttpResponse response) {
        UpdateCheckResult result = evaluate(response, version);
        main->post([weak, result] {
            auto self = weak.lock();
            if (!self) return;
            // Cleared before the callback runs, so the callback may start another check itself.
            self->inFlight_ = false;
            if (self->callback_) self->callback_(result);
        });
    });
}

std::optional<int> FeedUpdater::compareVersions(const std::string& a, const std::string& b) {
    auto parse = [](const std::string& s) -> std::optional<std::vector<long>> {
        std::vector<long> parts;
        std::string v = (!s.empty() && (s[0] == 'v' || s[0] == 'V')) ? s.substr(1) : s;
        if (v.empty()) return std::nullopt;
        std::stringstream ss(v);
        std::string piece;
        while (std::getline(ss, piece, '.')) {
            // Nine digits at most keep stol within even a 32-bit long; signs, blanks and suffixes
            // such as "3-beta" make the whole version unreadable.
            if (piece.empty() || piece.size() > 9 || piece.find_first_not_of("0123456789") != std::string::npos)
                return std::nullopt;
            parts.push_back(std::stol(piece));
        }
        // getline yields no empty piece after a final dot, so "1.2." would otherwise pass as 1.2.
        if (v.back() == '.') return std::nullopt;
        return parts;
    };
    auto pa = parse(a), pb = parse(b);
    if (!pa || !pb) return std::nullopt;
    std::size_t n = std::max(pa->size(), pb->size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as numbers, so 1.10 is newer than 1.9; padding with 0 makes 1.2 equal to 1.2.0
        // and older than 1.2.1.
        long x = i < pa->size() ? (*pa)[i] : 0, y = i < pb->size() ? (*pb)[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

UpdateCheckResult FeedUpdater::evaluate(const HttpResponse& response, const std::string& currentVersion) {
    UpdateCheckResult result;
    auto failWith = [&](std::string why) {
        result.failed = true;
        result.error = std::move(why);
        return result;
    };
    if (!response.transportOk) return failWith(response.transportError.empty() ? "no answer" : response.transportError);
    if (response.status < 200 || response.status >= 300)
        return failWith("the update feed answered with HTTP status " + std::to_string(response.status));
    // With exceptions turned off, malformed JSON comes back as a discarded value, tested next.
    auto feed = nlohmann::json::parse(response.body, nullptr, false);
    if (feed.is_discarded() || !feed.is_object() || !feed.contains("version") || !feed["version"].is_string())
        return failWith("the update feed is not readable");
    std::string version = feed["version"];
    auto order = compareVersions(version, currentVersion);
    if (!order) return failWith("the update feed names an unreadable version: " + version);
    if (*order <= 0) return result;  // up to date
    // Read only for a newer version, so a feed naming ours without an address still counts as up
    // to date.
    std::string url = feed.contains("url") && feed["url"].is_string() ? feed["url"].get<std::string>() : "";
    // Only web addresses are offered: a feed must not make us open another kind of address.
    if (url.rfind("https://", 0) != 0) return failWith("the update feed names no https address for " + version);
    result.update = UpdateInfo{version, url};
    return result;
}

}  // namespace parlovo
