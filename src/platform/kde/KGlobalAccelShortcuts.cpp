/*
 * Registers global shortcuts with KDE's shortcut service over D-Bus and passes its press and
 * release signals on. The constructor settles once whether the service can be used, and
 * setShortcuts() and removeAll() do nothing on the bus without it. setShortcuts() translates each
 * chord to a Qt key, registers it, and only then subscribes to the component's signals. The list
 * registered_ ties the two directions together: it says what to unregister later, and it gives
 * onPressed() the modifier flags that the signal does not carry.
 */
#include "platform/kde/KGlobalAccelShortcuts.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QList>
#include <QStringList>

#include "platform/KeyboardMonitor.h"
#include "platform/MacKeyCodes.h"

namespace parlovo {

namespace {

const char* const kService = "org.kde.kglobalaccel";
const char* const kPath = "/kglobalaccel";
const char* const kInterface = "org.kde.KGlobalAccel";
const char* const kComponentInterface = "org.kde.kglobalaccel.Component";

// The service's setter flags: set the key as the present one, and not from its own
// stored configuration.
constexpr uint kSetPresent = 2;
constexpr uint kNoAutoloading = 4;
constexpr uint kIsDefault = 1;

// The service identifies an action by four strings in this order: component id, action id, then
// the two display names. The first two must stay the same as those given to "unregister" and
// compared in the signal handlers.
QStringList actionId(const GlobalShortcut& s) {
    return {KGlobalAccelShortcuts::kComponent, QString::fromStdString(s.id), KGlobalAccelShortcuts::kComponentName,
            QString::fromStdString(s.label)};
}

// The Qt key of a key position (evdev code), as a US layout names it.
int qtKeyForEvdev(std::uint32_t evdev) {
    // Qt's letter keys have the values of the upper-case ASCII letters, so a character can be
    // returned as the key. The index is the code minus the row's first code: evdev 32 gives
    // kMiddleRow[2], 'D'.
    static const char kTopRow[] = "QWERTYUIOP";    // evdev 16..25
    static const char kMiddleRow[] = "ASDFGHJKL";  // 30..38
    static const char kBottomRow[] = "ZXCVBNM";    // 44..50
    if (evdev >= 16 && evdev <= 25) return kTopRow[evdev - 16];
    if (evdev >= 30 && evdev <= 38) return kMiddleRow[evdev - 30];
    if (evdev >= 44 && evdev <= 50) return kBottomRow[evdev - 44];
    // Evdev counts 1 to 9 as codes 2 to 10 and puts 0 after 9, while Qt puts Key_0 before Key_1,
    // so 0 needs its own line.
    if (evdev >= 2 && evdev <= 10) return Qt::Key_1 + static_cast<int>(evdev - 2);
    if (evdev == 11) return Qt::Key_0;
    // Only F1 to F10 are consecutive in evdev; F11 and F12 are 87 and 88, in the switch below.
    if (evdev >= 59 && evdev <= 68) return Qt::Key_F1 + static_cast<int>(evdev - 59);
    switch (evdev) {
        case 1:
            return Qt::Key_Escape;
        case 12:
            return Qt::Key_Minus;
        case 13:
            return Qt::Key_Equal;
        case 14:
            return Qt::Key_Backspace;
        case 15:
            return Qt::Key_Tab;
        case 26:
            return Qt::Key_BracketLeft;
        case 27:
            return Qt::Key_BracketRight;
        case 28:
            return Qt::Key_Return;
        case 39:
            return Qt::Key_Semicolon;
        case 40:
            return Qt::Key_Apostrophe;
        case 41:
            return Qt::Key_QuoteLeft;
        case 43:
            return Qt::Key_Backslash;
        case 51:
            return Qt::Key_Comma;
        case 52:
            return Qt::Key_Period;
        case 53:
            return Qt::Key_Slash;
        case 57:
            return Qt::Key_Space;
        case 87:
            return Qt::Key_F11;
        case 88:
            return Qt::Key_F12;
        case 102:
            return Qt::Key_Home;
        case 103:
            return Qt::Key_Up;
        case 104:
            return Qt::Key_PageUp;
        case 105:
            return Qt::Key_Left;
        case 106:
            return Qt::Key_Right;
        case 107:
            return Qt::Key_End;
        case 108:
            return Qt::Key_Down;
        case 109:
            return Qt::Key_PageDown;
        case 110:
            return Qt::Key_Insert;
        case 111:
            return Qt::Key_Delete;
        default:
            return 0;
    }
}

}  // namespace

// Goes from the Mac key code to the evdev position and from there to the Qt key, and returns 0 if
// either step has no match. That test comes before the modifiers are added, so a chord with an
// unknown key never yields a value made of modifiers alone. Control+Shift+A becomes 0x04000000 |
// 0x02000000 | 0x41 = 0x06000041.
int KGlobalAccelShortcuts::qtKeyFor(std::uint16_t macKeyCode, std::uint64_t flags) {
    const auto evdev = evdevForMacKeyCode(macKeyCode);
    const int key = evdev ? qtKeyForEvdev(*evdev) : 0;
    if (!key) return 0;
    int mods = 0;
    if (flags & ModifierFlag::Control) mods |= Qt::CTRL;
    if (flags & ModifierFlag::Option) mods |= Qt::ALT;
    if (flags & ModifierFlag::Shift) mods |= Qt::SHIFT;
    if (flags & ModifierFlag::Command) mods |= Qt::META;
    return key | mods;
}

KGlobalAccelShortcuts::KGlobalAccelShortcuts(HeldChordModifiers* held) : held_(held) {
    // QtDBus can send and read a QList<int> only once the type is registered; setShortcuts() uses
    // it for both the keys and the reply.
    qDBusRegisterMetaType<QList<int>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        unavailableReason_ = "no session bus";
        return;
    }
    QDBusReply<bool> there = bus.interface()->isServiceRegistered(kService);
    if (!there.isValid() || !there.value()) {
        // The service starts on demand where it is installed as a bus service.
        QDBusReply<void> started = bus.interface()->startService(kService);
        if (!started.isValid()) {
            unavailableReason_ = "KDE's shortcut service (org.kde.kglobalaccel) is not on the session bus";
            return;
        }
    }
    available_ = true;
}

KGlobalAccelShortcuts::~KGlobalAccelShortcuts() = default;

// Subscribes once: a second connection to the same signals would run the slots twice for each
// press. The object path has to be asked of the service, which is why setShortcuts() calls this
// after its registrations.
bool KGlobalAccelShortcuts::connectComponent() {
    if (connected_) return true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusInterface accel(kService, kPath, kInterface, bus);
    QDBusReply<QDBusObjectPath> path = accel.call("getComponent", QString(kComponent));
    if (!path.isValid()) return false;
    const QString p = path.value().path();
    connected_ = bus.connect(kService, p, kComponentInterface, "globalShortcutPressed", this,
                             SLOT(onPressed(QString, QString, qlonglong))) &&
                 bus.connect(kService, p, kComponentInterface, "globalShortcutReleased", this,
                             SLOT(onReleased(QString, QString, qlonglong)));
    return connected_;
}

Status KGlobalAccelShortcuts::setShortcuts(const std::vector<GlobalShortcut>& shortcuts) {
    if (!available_) return Status::failure(unavailableReason_);
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusInterface accel(kService, kPath, kInterface, bus);
    // Only ids missing from the new list are unregistered; going from {a, b} to {b, c} drops a,
    // and b is set again below.
    for (const auto& old : registered_) {
        bool kept = false;
        for (const auto& s : shortcuts) kept = kept || s.id == old.id;
        if (!kept) accel.call("unregister", QString(kComponent), QString::fromStdString(old.id));
    }
    registered_.clear();
    std::string refused;
    for (const auto& s : shortcuts) {
        const int key = qtKeyFor(s.keyCode, s.flags);
        if (!key) {
            refused += (refused.empty() ? "" : ", ") + s.id + " (no key for code " + std::to_string(s.keyCode) + ")";
            continue;
        }
        const QStringList id = actionId(s);
        accel.call(QDBus::Block, "doRegister", id);
        const QList<int> keys{key};
        // The chord is sent twice: first as the action's default, then as its present key. Only
        // the second reply tells whether the chord was granted.
        accel.call(QDBus::Block, "setShortcut", id, QVariant::fromValue(keys), kIsDefault);
        QDBusReply<QList<int>> taken =
            accel.call(QDBus::Block, "setShortcut", id, QVariant::fromValue(keys), kSetPresent | kNoAutoloading);
        // Recorded before the reply is judged, because doRegister has already been sent: a refused
        // shortcut must still be unregistered later.
        registered_.push_back(s);
        if (!taken.isValid()) {
            refused += (refused.empty() ? "" : ", ") + s.id + " (" + taken.error().message().toStdString() + ")";
        } else if (taken.value().isEmpty() || taken.value().first() != key) {
            refused += (refused.empty() ? "" : ", ") + s.id + " (the chord belongs to another shortcut)";
        }
    }
    // A refusal does not stop the loop or this subscription, so a failure status can mean that
    // some of the shortcuts work and the message names the others.
    if (!connectComponent()) refused += (refused.empty() ? "" : ", ") + std::string("no press and release signals");
    if (!refused.empty()) return Status::failure("not registered: " + refused);
    return success();
}

// The signal subscription and connected_ stay as they are, so a later setShortcuts() does not
// subscribe again.
void KGlobalAccelShortcuts::removeAll() {
    if (!available_) return;
    QDBusInterface accel(kService, kPath, kInterface, QDBusConnection::sessionBus());
    for (const auto& s : registered_) accel.call("unregister", QString(kComponent), QString::fromStdString(s.id));
    registered_.clear();
}

// The held chord is noted before the delegate is told, so a delegate that reacts at once already
// finds its modifiers recorded. An id that is not in registered_ still reaches the delegate, but
// has no flags to record.
void KGlobalAccelShortcuts::onPressed(const QString& component, const QString& action, qlonglong) {
    if (component != kComponent) return;
    const std::string id = action.toStdString();
    if (held_)
        for (const auto& s : registered_)
            if (s.id == id) held_->pressed(id, s.flags);
    if (delegate_) delegate_->globalShortcutPressed(id);
}

// Needs no lookup in registered_, so the release of a shortcut that was removed while held still
// clears its chord.
void KGlobalAccelShortcuts::onReleased(const QString& component, const QString& action, qlonglong) {
    if (component != kComponent) return;
    const std::string id = action.toStdString();
    if (held_) held_->released(id);
    if (delegate_) delegate_->globalShortcutReleased(id);
}

}  // namespace parlovo
