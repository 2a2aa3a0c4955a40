#pragma once
// The update check. Completions run on the main thread.
#include <functional>
#include <optional>
#include <string>

namespace parlovo {

struct UpdateInfo {
    std::string version;
    std::string url;
};

struct UpdateCheckResult {
    bool failed = false;
    std::string error;
    std::optional<UpdateInfo> update;  // absent: up to date
};

class Updater {
public:
    virtual ~Updater() = default;
    virtual void start() = 0;
    virtual void checkForUpdates() = 0;
    virtual void setCycleCallback(std::function<void(const UpdateCheckResult&)> fn) = 0;
};

}  // namespace parlovo
