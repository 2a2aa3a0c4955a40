/*
 * Makes one blocking D-Bus call for the active layout's index and turns a missing bus or an error
 * reply into nullopt.
 */
#include "platform/kde/KdeKeyboardLayouts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

namespace parlovo {

std::optional<std::uint32_t> kdeActiveLayout() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    const QDBusMessage call =
        QDBusMessage::createMethodCall("org.kde.keyboard", "/Layouts", "org.kde.KeyboardLayouts", "getLayout");
    // Bounds the wait to 500 ms; a timeout counts as an invalid reply.
    QDBusReply<uint> reply = bus.call(call, QDBus::Block, 500);
    if (!reply.isValid()) return std::nullopt;
    return reply.value();
}

}  // namespace parlovo
