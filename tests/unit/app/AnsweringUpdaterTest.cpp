#include "app/AnsweringUpdater.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace parlovo {
namespace {

// Counts checks and ends the cycle when the test says so.
class ScriptedUpdater : public Updater {
public:
    void start() override {}
    void checkForUpdates() override { ++checks; }
    void setCycleCallback(std::function<void(const UpdateCheckResult&)> fn) override { cycle = std::move(fn); }
    void finish(const UpdateCheckResult& r) { cycle(r); }
    int checks = 0;
    std::function<void(const UpdateCheckResult&)> cycle;
};

// "Check for Updates..." must answer the user whatever the outcome; the scheduled checks
// only speak up for an update.
TEST(AnsweringUpdater, AnswersTheUsersCheckAndOnlyOffersOnScheduledOnes) {
    const UpdateCheckResult upToDate;
    UpdateCheckResult failed;
    failed.failed = true;
    failed.error = "no answer";
    UpdateCheckResult offered;
    offered.update = UpdateInfo{"2.0", "https://parlovo.test/download"};
    struct Case {
        const char* name;
        bool byUser;
        UpdateCheckResult result;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"user, up to date", true, upToDate, {"Parlovo is up to date|Version 1.4 is the newest."}},
        {"user, failure", true, failed, {"Could not check for updates|no answer"}},
        {"user, update", true, offered, {"Parlovo 2.0 is available|https://parlovo.test/download"}},
        {"scheduled, up to date", false, upToDate, {}},
        {"scheduled, failure", false, failed, {}},
        {"scheduled, update", false, offered, {"Parlovo 2.0 is available|https://parlovo.test/download"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto inner = std::make_shared<ScriptedUpdater>();
        std::vector<std::string> shown;
        int cycles = 0;
        AnsweringUpdater updater(inner, "1.4", [&](const std::string& title, const std::string& text) {
            shown.push_back(title + "|" + text);
        });
        updater.setCycleCallback([&](const UpdateCheckResult&) { ++cycles; });

        if (c.byUser)
            updater.checkForUpdatesByUser();
        else
            updater.checkForUpdates();
        inner->finish(c.result);
        inner->finish(upToDate);  // the next scheduled cycle is quiet again

        EXPECT_EQ(inner->checks, 1);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(cycles, 2);  // the launch's logging still sees every cycle
    }
}

}  // namespace
}  // namespace parlovo
