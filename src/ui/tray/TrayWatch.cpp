/*
 * Turns D-Bus signals about the StatusNotifier watcher and its hosts into calls of check(), which
 * asks isAvailable and acts only when the answer differs from the last one. start() subscribes and
 * then checks, so the first answer needs no signal. The last answer and the notice flag are the
 * only state carried from one check to the next.
 */
#include "ui/tray/TrayWatch.h"

#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVariantMap>

#include "base/DiagnosticLog.h"

namespace parlovo {

namespace {
const char* const kWatcherPath = "/StatusNotifierWatcher";
const char* const kWatcherInterface = "org.kde.StatusNotifierWatcher";
}  // namespace

TrayWatch::TrayWatch(Services services, QObject* parent) : QObject(parent), s_(std::move(services)) {
    // The defaults let check() call isAvailable and notify untested; showIcon may stay empty and
    // is tested there.
    if (!s_.isAvailable) s_.isAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!s_.notify) s_.notify = &TrayWatch::notifyThroughBus;
}

TrayWatch::~TrayWatch() = default;

void TrayWatch::start() {
    // A second start() must not connect again, or one signal would run check() twice.
    if (!watcher_) {
        watcher_ = new QDBusServiceWatcher(
            QString::fromLatin1(kWatcherService), s_.bus,
            QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
        connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, &TrayWatch::check);
        connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &TrayWatch::check);
        // A watcher without a host shows nothing: hosts come and go under the same watcher.
        for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
            s_.bus.connect(QString(), QString::fromLatin1(kWatcherPath), QString::fromLatin1(kWatcherInterface),
                           QString::fromLatin1(signal), this, SLOT(check()));
    }
    // Checking after subscribing leaves no gap in which a change could go unseen.
    check();
}

void TrayWatch::check() {
    const bool available = s_.isAvailable();
    // An empty optional equals neither true nor false, so the first check gets past this; later
    // signals that change nothing stop here.
    if (available_ == available) return;
    const bool first = !available_.has_value();
    available_ = available;
    if (available) {
        if (!first) {
            v2log("System tray available again");
            if (s_.showIcon) s_.showIcon();
        }
        return;
    }
    v2log(
        "No system tray available — Parlovo runs without an icon; open it with \"parlovo --preferences\" or "
        "\"parlovo --history\" (or the application menu's actions), quit with \"parlovo --quit\"");
    if (noticeShown_) return;
    // Never reset: a tray lost, regained and lost again gives two log lines but one notification.
    noticeShown_ = true;
    s_.notify("Parlovo is running without a tray icon",
              "Open Preferences from the application menu or with \"parlovo --preferences\"; "
              "quit with \"parlovo --quit\".");
}

void TrayWatch::notifyThroughBus(const QString& title, const QString& body) {
    QDBusMessage notify = QDBusMessage::createMethodCall(
        "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "Notify");
    // The argument types form the D-Bus signature, so the id has to be unsigned (0u) and the
    // timeout a signed int.
    notify << QStringLiteral("Parlovo") << 0u << QStringLiteral("com.parlovo.Parlovo") << title << body << QStringList{}
           << QVariantMap{} << -1;
    QDBusConnection::sessionBus().call(notify, QDBus::NoBlock);
}

}  // namespace parlovo
