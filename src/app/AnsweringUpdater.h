#pragma once
// The update check as the user meets it: an offered update is always shown; the outcome of
// a check the user asked for from the menu is shown too ("up to date", or why it failed),
// while the scheduled checks keep quiet about those. Wraps the real Updater. Main thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/Updater.h"

namespace parlovo {

class AnsweringUpdater : public Updater {
public:
    // title, text: a short message for the tray.
    using ShowMessage = std::function<void(const std::string& title, const std::string& text)>;

    AnsweringUpdater(std::shared_ptr<Updater> inner, std::string currentVersion, ShowMessage show);

    void start() override { inner_->start(); }
    // A scheduled-style check, as the updater's own schedule makes.
    void checkForUpdates() override { inner_->checkForUpdates(); }
    // The menu's "Check for Updates...": its outcome is always answered.
    void checkForUpdatesByUser();
    void setCycleCallback(std::function<void(const UpdateCheckResult&)> fn) override;

private:
    struct State {
        bool userAsked = false;
        std::function<void(const UpdateCheckResult&)> next;
    };
    std::shared_ptr<Updater> inner_;
    std::string currentVersion_;
    ShowMessage show_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace parlovo
