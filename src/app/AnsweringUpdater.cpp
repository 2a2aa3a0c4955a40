/*
 * Passes checks through to the wrapped updater and hooks its end-of-cycle callback, turning each
 * result into at most one message before handing it to the callback set from outside.
 */
#include "app/AnsweringUpdater.h"

#include <utility>

namespace parlovo {

AnsweringUpdater::AnsweringUpdater(std::shared_ptr<Updater> inner, std::string currentVersion, ShowMessage show)
    : inner_(std::move(inner)), currentVersion_(std::move(currentVersion)), show_(std::move(show)) {
    // Hooks the inner updater at once, so messages appear even if no outside callback is ever set.
    setCycleCallback(nullptr);
}

void AnsweringUpdater::checkForUpdatesByUser() {
    // Set first, so a cycle that ends inside the call below already sees it.
    state_->userAsked = true;
    inner_->checkForUpdates();
}

void AnsweringUpdater::setCycleCallback(std::function<void(const UpdateCheckResult&)> fn) {
    state_->next = std::move(fn);
    // The state, not this object: a cycle may end after the wrapper is gone.
    inner_->setCycleCallback([state = state_, show = show_, version = currentVersion_](const UpdateCheckResult& r) {
        // Read and cleared together: one request is answered once, and the next scheduled cycle is
        // quiet again.
        const bool userAsked = std::exchange(state->userAsked, false);
        if (show) {
            if (r.update)
                show("Parlovo " + r.update->version + " is available", r.update->url);
            else if (userAsked && r.failed)
                show("Could not check for updates", r.error);
            else if (userAsked)
                show("Parlovo is up to date", "Version " + version + " is the newest.");
        }
        if (state->next) state->next(r);
    });
}

}  // namespace parlovo
