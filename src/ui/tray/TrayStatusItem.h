#pragma once
// The tray item: a QSystemTrayIcon showing the phase icon, with a QMenu rendered from the
// menu model. Created once and kept (never removed, also not at sign-out). Main thread.
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <vector>

#include "app/StatusMenuModel.h"
#include "ui/tray/TrayIcons.h"

class QMenu;

namespace parlovo {

class TrayStatusItem : public QObject {
public:
    using ActionHandler = std::function<void(const MenuItem& item)>;
    explicit TrayStatusItem(ActionHandler onAction);
    ~TrayStatusItem() override;

    void setIcon(TrayIconKind kind);
    // Flash support: the teal-tinted microphone, or back to the current phase icon.
    void setTinted(bool tinted);
    // Replaces the whole menu.
    void setMenu(const std::vector<MenuItem>& items);
    void showMessage(const QString& title, const QString& text);

    QSystemTrayIcon& trayIcon() { return tray_; }
    QMenu* menu() const { return menu_.get(); }
    TrayIconKind iconKind() const { return kind_; }

private:
    void fill(QMenu* menu, const std::vector<MenuItem>& items);
    const QIcon& iconOf(TrayIconKind kind) const;
    QSystemTrayIcon tray_;
    std::unique_ptr<QMenu> menu_;
    ActionHandler onAction_;
    TrayIconKind kind_ = TrayIconKind::Microphone;
    // Drawn once: the phase changes at the start and end of every dictation, on the way
    // from the release to the delivery.
    QIcon icons_[3];  // by TrayIconKind
    QIcon tintedIcon_;
};

}  // namespace parlovo
