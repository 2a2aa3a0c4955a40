#pragma once
// The onboarding window shown once after the first sign-in: where the program lives, the two
// recording gestures with their keys drawn as key caps, where text goes, the preferences,
// and how to quit. Every way of closing it records "hasSeenOnboarding" = true and tells the
// delegate. Created anew each time it is shown. GUI thread only.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Names.h"
#include "platform/UserDefaults.h"
#include "preferences/DesktopShortcutSetup.h"

class QFrame;
class QLabel;
class QWidget;

namespace parlovo {

// The display names of the two gestures as the hotkey configuration writes them
// ("hotkey.long.display", "hotkey.short.display").
struct OnboardingHotkeys {
    std::string longDisplay = "Double-tap Ctrl";
    std::string shortDisplay = "Hold Right Alt";

    // The two stored names; a missing or non-text one reads as the default above.
    static OnboardingHotkeys fromDefaults(const UserDefaults& defaults);
};

// Both callbacks on the GUI thread. The delegate may release the controller from inside
// welcomeWindowDidFinish(); the controller touches nothing of its own after that call.
class WelcomeWindowControllerDelegate {
public:
    virtual ~WelcomeWindowControllerDelegate() = default;
    virtual void welcomeWindowDidRequestPreferences() = 0;
    virtual void welcomeWindowDidFinish() = 0;
};

class WelcomeWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kSeenKey = names::kSeenOnboardingKey;

    WelcomeWindowController(std::shared_ptr<UserDefaults> defaults, OnboardingHotkeys hotkeys,
                            QObject* parent = nullptr);
    ~WelcomeWindowController() override;

    void setDelegate(WelcomeWindowControllerDelegate* delegate) { delegate_ = delegate; }  // not owned
    // Called after the user chose whether to start at login ("launchAtLogin" written).
    void setLaunchAtLoginChanged(std::function<void()> fn) { launchAtLoginChanged_ = std::move(fn); }
    // Where the desktop's own shortcuts replace the gestures (GNOME on Wayland): the page
    // offers "Set up a keyboard shortcut" instead of the two gesture cards. Not owned; set
    // before showWindow().
    void setDesktopShortcuts(DesktopShortcutSetup* setup) { desktopShortcuts_ = setup; }

    // Builds the window on first use and brings it to the front.
    void showWindow();
    QWidget* window() const { return window_; }
    // The scrolled page (600 × 780) inside the window, for inspection.
    QWidget* page() const { return page_; }

    // "Open Preferences": tells the delegate; the window stays open.
    void openPreferences();
    // "Get Started" or Return: records the flag and closes the window, which completes.
    void dismiss();

    // The key-cap texts of a gesture's display name: "Double-tap K" → K, K; "A+B+C" → A, B, C;
    // anything else → the name itself.
    static std::vector<std::string> badgeTexts(const std::string& display);
    // A rounded card at `frame` (top-left terms of its parent).
    static QFrame* makeCard(QRect frame, QWidget* parent);
    // A key cap sized to its text.
    static QFrame* makeKeyBadge(const QString& text, QWidget* parent);
    // An 11-pixel wrapping label `width` × 32.
    static QLabel* makeWrappingLabel(const QString& text, int width, QWidget* parent);

private:
    void build();
    void buildDesktopShortcutCard(QWidget* page);
    void windowWillClose();

    std::shared_ptr<UserDefaults> defaults_;
    OnboardingHotkeys hotkeys_;
    WelcomeWindowControllerDelegate* delegate_ = nullptr;
    std::function<void()> launchAtLoginChanged_;
    DesktopShortcutSetup* desktopShortcuts_ = nullptr;
    QPointer<QWidget> window_;
    QPointer<QWidget> page_;
};

}  // namespace parlovo
