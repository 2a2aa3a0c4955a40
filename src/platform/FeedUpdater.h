#pragma once
// The update check: fetches a small JSON feed {"version": "1.2.3", "url": "https://…"} from
// the deployment's update address once a day (the first time shortly after start) and on
// request. A newer version than ours is reported as an update; the same or an older one is
// "up to date", never a failure. Every cycle ends with one call of the cycle callback, on
// the main thread. Main thread.
#include <memory>
#include <optional>
#include <string>

#include "base/Duration.h"
#include "base/MainQueue.h"
#include "platform/HttpClient.h"
#include "platform/Updater.h"

namespace parlovo {

class FeedUpdater : public Updater, public std::enable_shared_from_this<FeedUpdater> {
public:
    static constexpr Seconds kFirstCheckDelaySeconds{60};
    static constexpr Seconds kCheckIntervalSeconds{24 * 60 * 60};

    FeedUpdater(HttpClient& http, MainQueue& main, std::string feedURL, std::string currentVersion);
    ~FeedUpdater() override;

    void start() override;
    void checkForUpdates() override;
    void setCycleCallback(std::function<void(const UpdateCheckResult&)> fn) override;

    // Exposed for tests: the feed's verdict for our version.
    static UpdateCheckResult evaluate(const HttpResponse& response, const std::string& currentVersion);
    // Negative, zero or positive as a is older than, equal to or newer than b
    // (dotted numeric components; missing components count as 0). nullopt when unreadable.
    static std::optional<int> compareVersions(const std::string& a, const std::string& b);

private:
    void scheduleNext(Seconds delay);

    HttpClient& http_;
    MainQueue& main_;
    std::string feedURL_;
    std::string currentVersion_;
    std::function<void(const UpdateCheckResult&)> callback_;
    Cancellable timer_;
    bool inFlight_ = false;
};

}  // namespace parlovo
