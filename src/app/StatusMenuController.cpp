/*
 * Runs the tray item: setupStatusItem() makes the view, whose action handler leads back into
 * perform(), and perform() passes each choice to a method here or to a service callback. The menu
 * is a snapshot, so actions that change what it shows end in rebuildMenu(), which reads the
 * services again and replaces it whole. Until the view exists, rebuilds, icon changes and flashes
 * do nothing.
 */
#include "app/StatusMenuController.h"

#include "base/DiagnosticLog.h"

namespace parlovo {

StatusMenuController::StatusMenuController(Services services) : s_(std::move(services)) {}

StatusMenuController::~StatusMenuController() = default;

void StatusMenuController::setupStatusItem() {
    // A second call keeps the existing view; if makeView gave none, a later call tries again.
    if (view_) return;
    view_ = s_.makeView([this](const MenuItem& item) { perform(item); });
    if (!view_) return;
    view_->setIcon(StatusIcon::Idle);
    StatusItemView* view = view_.get();
    // The raw pointer stays valid for the flasher: view_ is not replaced once set and, declared
    // before flasher_, is destroyed after it.
    flasher_ = std::make_shared<StatusItemFlasher>(*s_.mainQueue, [view](bool tinted) { view->setTinted(tinted); });
    rebuildMenu();
}

void StatusMenuController::rebuildMenu() {
    if (!view_) return;
    StatusMenuInputs in;
    in.email = s_.email();
    in.history = s_.history();
    in.languages = s_.languages();
    in.currentLanguage = s_.currentLanguage();
    view_->setMenu(buildStatusMenu(in));
}

// An icon set before the view exists is dropped, not remembered; setup starts from Idle.
void StatusMenuController::setStatusIcon(StatusIcon icon) {
    if (view_) view_->setIcon(icon);
}

void StatusMenuController::perform(const MenuItem& item) {
    switch (item.action) {
        case MenuAction::PasteHistoryItem:
            pasteHistoryItem(item.tag);
            break;
        case MenuAction::ShowHistoryWindow:
            if (s_.showHistoryWindow) s_.showHistoryWindow();
            break;
        case MenuAction::ClearHistory:
            clearHistory();
            break;
        case MenuAction::SelectLanguage:
            selectLanguage(item.representedObject);
            break;
        case MenuAction::ShowPreferences:
            if (s_.showPreferences) s_.showPreferences();
            break;
        case MenuAction::CheckForUpdates:
            if (s_.checkForUpdates) s_.checkForUpdates();
            break;
        case MenuAction::EmailSupport:
            emailSupport();
            break;
        case MenuAction::SignOut:
            if (s_.signOut) s_.signOut();
            break;
        case MenuAction::Quit:
            if (s_.quit) s_.quit();
            break;
        case MenuAction::None:
            break;
    }
}

void StatusMenuController::pasteHistoryItem(int position) {
    auto entries = s_.history();
    // The history may have changed since the menu was built: use the entry now there.
    if (position < 0 || static_cast<std::size_t>(position) >= entries.size()) return;
    // The callback captures copies instead of `this`, so it does not depend on the controller
    // still existing.
    auto main = s_.mainQueue;
    auto show = s_.showDeliveryProblem;
    s_.clipboardManager->pasteText(
        entries[static_cast<std::size_t>(position)].text, [main, show, position](const DeliveryResult& result) {
            if (result.wasDelivered()) return;
            // Posted so that the message is shown on the main thread; the reason is copied because
            // `result` is only a reference.
            main->post([show, position, reason = result.reason] {
                v2log("History item " + std::to_string(position) + " not delivered: " + reason);
                if (show) show("Couldn't paste into this window");
            });
        });
    // Logged when the paste is requested, not when it has succeeded.
    v2log("Pasting history item " + std::to_string(position));
}

void StatusMenuController::clearHistory() {
    s_.clearHistory();
    rebuildMenu();
}

void StatusMenuController::selectLanguage(const std::optional<std::string>& code) {
    if (!code) return;
    // Stored before the rebuild, which reads the current language back through
    // s_.currentLanguage().
    s_.setCurrentLanguage(*code);
    s_.deepgramWebSocket->setLanguage(*code);
    rebuildMenu();
    v2log("Language set to: " + *code);
}

void StatusMenuController::emailSupport() {
    std::string url = supportMailtoURL(s_.supportEmail, s_.version.empty() ? "unknown" : s_.version,
                                       s_.build.empty() ? "unknown" : s_.build, s_.systemVersion);
    if (!url.empty() && s_.openURL) s_.openURL(url);
}

void StatusMenuController::flashStatusItem() {
    if (flasher_) flasher_->flash();
}

}  // namespace parlovo
