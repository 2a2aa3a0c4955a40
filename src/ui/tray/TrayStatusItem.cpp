#include "ui/tray/TrayStatusItem.h"
#include "ui/Style.h"

#include <QAction>
#include <QMenu>

namespace parlovo {

TrayStatusItem::TrayStatusItem(ActionHandler onAction)
    : onAction_(std::move(onAction)),
      icons_{makeTrayIcon(TrayIconKind::Microphone), makeTrayIcon(TrayIconKind::MicrophonePlus),
             makeTrayIcon(TrayIconKind::Ellipsis)},
      tintedIcon_(makeTrayIcon(TrayIconKind::Microphone, style::kTeal)) {
    tray_.setIcon(iconOf(kind_));
    tray_.setToolTip("Parlovo");
    // A left click opens the menu too: desktops differ in which button they pass on.
    QObject::connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && menu_) menu_->popup(QCursor::pos());
    });
    tray_.show();
}

TrayStatusItem::~TrayStatusItem() { tray_.setContextMenu(nullptr); }

const QIcon& TrayStatusItem::iconOf(TrayIconKind kind) const { return icons_[static_cast<int>(kind)]; }

void TrayStatusItem::setIcon(TrayIconKind kind) {
    kind_ = kind;
    tray_.setIcon(iconOf(kind));
}

void TrayStatusItem::setTinted(bool tinted) { tray_.setIcon(tinted ? tintedIcon_ : iconOf(kind_)); }

void TrayStatusItem::setMenu(const std::vector<MenuItem>& items) {
    auto menu = std::make_unique<QMenu>();
    fill(menu.get(), items);
    tray_.setContextMenu(menu.get());
    // The old menu goes only after the tray lets go of it, and never inside its own click
    // handler (a rebuild is often caused by one of its items).
    if (menu_) menu_.release()->deleteLater();
    menu_ = std::move(menu);
}

void TrayStatusItem::fill(QMenu* menu, const std::vector<MenuItem>& items) {
    for (const auto& item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QString title = QString::fromStdString(item.title);
        title.replace('&', "&&");  // user text must not create mnemonics
        if (!item.submenu.empty()) {
            QMenu* sub = menu->addMenu(title);
            fill(sub, item.submenu);
            continue;
        }
        QAction* action = menu->addAction(title);
        action->setEnabled(item.enabled);
        if (item.checked) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        if (!item.keyEquivalent.empty())
            action->setShortcut(QKeySequence("Ctrl+" + QString::fromStdString(item.keyEquivalent).toUpper()));
        if (item.action != MenuAction::None) {
            MenuItem copy = item;
            QObject::connect(action, &QAction::triggered, this, [this, copy] { onAction_(copy); });
        }
    }
}

void TrayStatusItem::showMessage(const QString& title, const QString& text) {
    tray_.showMessage(title, text, QSystemTrayIcon::Information, 10000);
}

}  // namespace parlovo
