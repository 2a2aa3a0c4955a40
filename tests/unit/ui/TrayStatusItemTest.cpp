#include "ui/tray/TrayStatusItem.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>

#include "fakes/QtTestApp.h"

namespace parlovo {
namespace {

MenuItem clearHistoryItem() {
    MenuItem item;
    item.title = "Clear History";
    item.action = MenuAction::ClearHistory;
    return item;
}

// Most menu actions rebuild the menu (Clear History, a language): the menu whose item was
// clicked must survive its own click handler, and go once control is back in the loop.
TEST(TrayStatusItem, AMenuReplacedFromItsOwnItemGoesAfterTheClick) {
    test::qtTestApp();
    TrayStatusItem* self = nullptr;
    QPointer<QMenu> clickedMenu;
    bool aliveDuringHandler = false;
    TrayStatusItem tray([&](const MenuItem&) {
        self->setMenu({clearHistoryItem()});
        aliveDuringHandler = !clickedMenu.isNull();
    });
    self = &tray;
    tray.setMenu({clearHistoryItem()});
    clickedMenu = tray.menu();

    clickedMenu->actions().front()->trigger();

    EXPECT_TRUE(aliveDuringHandler);
    EXPECT_NE(tray.menu(), clickedMenu.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(clickedMenu.isNull());
}

}  // namespace
}  // namespace parlovo
