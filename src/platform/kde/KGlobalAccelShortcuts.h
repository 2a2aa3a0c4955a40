#pragma once
// GlobalShortcuts through KDE's shortcut service (org.kde.kglobalaccel on the session bus,
// which KWin serves on Plasma 5.27): our shortcuts are registered under Parlovo's component
// and the service reports their press and release (the press again at the key repeat rate).
// The user may change the chords in the desktop's shortcut settings; setShortcuts() sets
// ours again. Main thread (Qt's session bus connection delivers the signals there).
#include <QObject>
#include <QString>
#include <map>
#include <string>
#include <vector>

#include "platform/GlobalShortcuts.h"
#include "platform/HeldChordModifiers.h"

namespace parlovo {

class KGlobalAccelShortcuts : public QObject, public GlobalShortcuts {
    Q_OBJECT
public:
    static constexpr const char* kComponent = "parlovo";
    static constexpr const char* kComponentName = "Parlovo";

    // `held` (may be null; must outlive this object) hears each chord's press and release.
    explicit KGlobalAccelShortcuts(HeldChordModifiers* held = nullptr);
    ~KGlobalAccelShortcuts() override;

    // Whether the service answers on the session bus (checked once, at construction).
    bool isAvailable() const { return available_; }
    std::string unavailableReason() const { return unavailableReason_; }

    void setDelegate(GlobalShortcutsDelegate* delegate) override { delegate_ = delegate; }
    Status setShortcuts(const std::vector<GlobalShortcut>& shortcuts) override;
    void removeAll() override;

    // The Qt key code (key | modifiers) of a chord; 0 when the key has none.
    static int qtKeyFor(std::uint16_t macKeyCode, std::uint64_t flags);

private Q_SLOTS:
    void onPressed(const QString& component, const QString& action, qlonglong timestamp);
    void onReleased(const QString& component, const QString& action, qlonglong timestamp);

private:
    bool connectComponent();

    GlobalShortcutsDelegate* delegate_ = nullptr;
    HeldChordModifiers* held_;
    bool available_ = false;
    bool connected_ = false;
    std::string unavailableReason_;
    std::vector<GlobalShortcut> registered_;
};

}  // namespace parlovo
