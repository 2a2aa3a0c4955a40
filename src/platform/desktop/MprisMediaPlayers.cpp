/*
 * Finds media players on the session bus and asks or steers them with blocking D-Bus calls.
 * players() returns full bus names, and the other methods take such a name as the destination of
 * their call. Reading goes through property(), pausing and playing through callPlayer(). No
 * connection, an error reply and a timeout all end the same way: an empty list, nullopt or false.
 */
#include "platform/desktop/MprisMediaPlayers.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QStringList>

namespace parlovo {

namespace {

// The final dot belongs to the prefix: "org.mpris.MediaPlayer2.foo" matches, a bare
// "org.mpris.MediaPlayer2" does not.
constexpr const char* kNamePrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

}  // namespace

// Asks the bus itself for all connected names and keeps those with the prefix. An empty result can
// mean no players or a failed call.
std::vector<std::string> MprisMediaPlayers::players() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return {};
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                       "org.freedesktop.DBus", "ListNames");
    QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs_);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    std::vector<std::string> out;
    for (const QString& name : reply.arguments().front().toStringList())
        if (name.startsWith(QLatin1String(kNamePrefix))) out.push_back(name.toStdString());
    return out;
}

std::optional<QVariant> MprisMediaPlayers::property(const std::string& player, const char* name) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromStdString(player), kObjectPath,
                                                       "org.freedesktop.DBus.Properties", "Get");
    call << QString(kPlayerInterface) << QString(name);
    QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs_);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    // Get returns its value wrapped in a D-Bus variant, so it has to be unwrapped once more to
    // reach the value itself.
    return reply.arguments().front().value<QDBusVariant>().variant();
}

// MPRIS gives the position in microseconds. ok stays false when the property is missing or is not
// a number, which keeps a failure apart from a true position of 0.
std::optional<std::int64_t> MprisMediaPlayers::position(const std::string& player) {
    const auto value = property(player, "Position");
    bool ok = false;
    const qlonglong us = value ? value->toLongLong(&ok) : 0;
    if (!ok) return std::nullopt;
    return static_cast<std::int64_t>(us);
}

std::optional<PlaybackStatus> MprisMediaPlayers::playbackStatus(const std::string& player) {
    const auto value = property(player, "PlaybackStatus");
    if (!value) return std::nullopt;
    const QString status = value->toString();
    if (status == QLatin1String("Playing")) return PlaybackStatus::Playing;
    if (status == QLatin1String("Paused")) return PlaybackStatus::Paused;
    if (status == QLatin1String("Stopped")) return PlaybackStatus::Stopped;
    // The comparison is exact, and any other text counts as unknown rather than as stopped.
    return std::nullopt;
}

// True means that the player answered without an error within the timeout, not that its playback
// state has changed.
bool MprisMediaPlayers::callPlayer(const std::string& player, const char* method) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromStdString(player), kObjectPath, kPlayerInterface, method);
    return bus.call(call, QDBus::Block, timeoutMs_).type() == QDBusMessage::ReplyMessage;
}

// Pause and Play, not PlayPause: a player that changed state on its own in the meantime
// must not be toggled the wrong way.
bool MprisMediaPlayers::pause(const std::string& player) { return callPlayer(player, "Pause"); }
bool MprisMediaPlayers::play(const std::string& player) { return callPlayer(player, "Play"); }

}  // namespace parlovo
