#pragma once
// The tray item and its menu: builds the menu model afresh on every rebuild and carries out
// the menu's actions (paste a recent transcript, clear the history, choose the language,
// open the windows, check for updates, write to support, sign out, quit) and the icon
// flash. The item itself is a StatusItemView made on setupStatusItem(). Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/StatusItemFlasher.h"
#include "app/StatusMenu.h"
#include "app/StatusMenuModel.h"
#include "base/MainQueue.h"
#include "delivery/ClipboardManager.h"
#include "recognition/DeepgramWebSocket.h"

namespace parlovo {

class StatusItemView {
public:
    virtual ~StatusItemView() = default;
    virtual void setIcon(StatusIcon icon) = 0;
    virtual void setTinted(bool tinted) = 0;  // the flash image with the teal tint, or back
    virtual void setMenu(const std::vector<MenuItem>& items) = 0;
};

class StatusMenuController : public StatusMenu {
public:
    struct Services {
        std::shared_ptr<MainQueue> mainQueue;
        std::shared_ptr<ClipboardManager> clipboardManager;
        std::shared_ptr<DeepgramWebSocket> deepgramWebSocket;
        // Makes the view; its action handler calls perform().
        std::function<std::unique_ptr<StatusItemView>(std::function<void(const MenuItem&)> onAction)> makeView;
        std::function<std::optional<std::string>()> email;
        std::function<std::vector<RecentTranscript>()> history;  // every entry, the store's order
        std::function<void()> clearHistory;
        std::function<std::vector<LanguageChoice>()> languages;
        std::function<std::string()> currentLanguage;
        std::function<void(const std::string&)> setCurrentLanguage;
        std::function<void()> showPreferences;
        std::function<void()> showHistoryWindow;
        std::function<void()> checkForUpdates;
        std::function<void()> signOut;
        std::function<void()> quit;
        std::function<void(const std::string&)> openURL;
        // Tells the user that a delivery reached no window (main thread; may be empty).
        std::function<void(const std::string&)> showDeliveryProblem;
        std::string supportEmail;
        std::string version;
        std::string build;
        std::string systemVersion;
    };
    explicit StatusMenuController(Services services);
    ~StatusMenuController() override;

    // StatusMenu
    void setupStatusItem() override;
    void rebuildMenu() override;
    void setStatusIcon(StatusIcon icon) override;

    // A chosen menu item.
    void perform(const MenuItem& item);
    void pasteHistoryItem(int position);
    void clearHistory();
    void selectLanguage(const std::optional<std::string>& code);
    void emailSupport();
    void flashStatusItem();

    bool hasStatusItem() const { return view_ != nullptr; }

private:
    Services s_;
    std::unique_ptr<StatusItemView> view_;
    std::shared_ptr<StatusItemFlasher> flasher_;
};

}  // namespace parlovo
