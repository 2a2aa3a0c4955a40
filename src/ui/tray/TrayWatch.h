#pragma once
// Whether a tray host shows our icon. Without one the signed-in program would be invisible:
// each time the host goes, one log line says so and how to reach the program; the first time
// also one desktop notification (the notification service's Notify call). When a host comes
// back, the icon is shown again.
//
// Nothing polls: the watch follows the StatusNotifier watcher's name on the session bus
// (org.kde.StatusNotifierWatcher appearing and disappearing) and the watcher's host
// registrations, and asks Qt only when one of them changes. An XEmbed tray (an X11 panel
// without StatusNotifier) is seen at start(); one that appears or leaves later is not
// followed (Qt embeds its icon again by itself). Main thread.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QDBusServiceWatcher;

namespace parlovo {

class TrayWatch : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";

    struct Services {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // QSystemTrayIcon::isSystemTrayAvailable() unless a test says otherwise.
        std::function<bool()> isAvailable;
        // Shows the tray icon again (a host came back).
        std::function<void()> showIcon;
        // A desktop notification; the notification service's Notify call unless a test says
        // otherwise.
        std::function<void(const QString& title, const QString& body)> notify;
    };

    explicit TrayWatch(Services services, QObject* parent = nullptr);
    ~TrayWatch() override;

    // Checks now and from then on at every change. Later calls only check.
    void start();
    // Unknown until start().
    std::optional<bool> isAvailable() const { return available_; }

    // The notification service's Notify call, not waiting for its answer.
    static void notifyThroughBus(const QString& title, const QString& body);

private Q_SLOTS:
    void check();

private:
    Services s_;
    QDBusServiceWatcher* watcher_ = nullptr;
    std::optional<bool> available_;
    bool noticeShown_ = false;
};

}  // namespace parlovo
