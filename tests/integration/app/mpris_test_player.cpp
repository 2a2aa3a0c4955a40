// A media player for the tests: owns org.mpris.MediaPlayer2.NAME on the session bus and
// answers what MPRIS clients ask of /org/mpris/MediaPlayer2 — PlaybackStatus and Position
// (Get and GetAll of org.mpris.MediaPlayer2.Player), Play, Pause, PlayPause and Stop. It
// plays nothing; its position advances with the clock while it plays. Every change of status is written to FILE (the status alone, rewritten
// atomically), and announced with PropertiesChanged.
//   mpris_test_player --name NAME --status Playing|Paused|Stopped --state FILE
// Runs until SIGTERM; prints "READY" once the name is owned.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QSaveFile>
#include <csignal>
#include <cstdio>

namespace {

// Plays the part of an MPRIS player on the session bus, so that clients can be tested without real
// media. Command-line options give the name, first status and state file; the object is then
// registered and the event loop delivers D-Bus calls to one handler. Queries are answered from the
// current status and a computed position, while control calls go through a single setter that
// updates the position, the state file and the bus listeners together.
const QString kPlayer = "org.mpris.MediaPlayer2.Player";
const QString kRoot = "org.mpris.MediaPlayer2";
const QString kProperties = "org.freedesktop.DBus.Properties";
const QString kPath = "/org/mpris/MediaPlayer2";

// Position is not kept up by a timer: it is the time saved at the last status change plus, while
// playing, what the clock has run since.
class Player : public QDBusVirtualObject {
public:
    Player(QString status, QString stateFile) : status_(std::move(status)), stateFile_(std::move(stateFile)) {
        clock_.start();
        // Writes the first status too, so a reader need not wait for a change.
        write();
    }

    // This only describes the object to introspecting clients. Calls are dispatched by
    // handleMessage, so a new member has to be added in both places.
    QString introspect(const QString&) const override {
        return R"(<interface name="org.mpris.MediaPlayer2"><property name="Identity" type="s" access="read"/></interface>
<interface name="org.mpris.MediaPlayer2.Player">
<method name="Play"/><method name="Pause"/><method name="PlayPause"/><method name="Stop"/>
<property name="PlaybackStatus" type="s" access="read"/><property name="Position" type="x" access="read"/></interface>)";
    }

    // Returning true tells Qt D-Bus that the message was dealt with; false at the end leaves the
    // error reply to Qt.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString iface = message.interface();
        const QString member = message.member();
        if (iface == kProperties && member == "Get") {
            const auto args = message.arguments();
            // Argument 0 is the interface name, which is not checked; argument 1 is the property.
            // If it is missing, value(1) yields an empty string, which ends in the "no such
            // property" error.
            const QString prop = args.value(1).toString();
            QVariant value;
            if (prop == "PlaybackStatus")
                value = status_;
            else if (prop == "Position")
                value = QVariant::fromValue<qlonglong>(position());
            else if (prop == "Identity")
                value = QString("Parlovo test player");
            else
                return connection.send(message.createErrorReply(QDBusError::InvalidArgs, "no such property"));
            // Get returns a D-Bus variant, so the value is wrapped; sent bare, it would have the
            // wrong signature.
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        }
        if (iface == kProperties && member == "GetAll") {
            QVariantMap all;
            // Any other interface gets an empty map rather than an error.
            if (message.arguments().value(0).toString() == kPlayer) {
                all["PlaybackStatus"] = status_;
                all["Position"] = QVariant::fromValue<qlonglong>(position());
            }
            return connection.send(message.createReply(all));
        }
        // D-Bus lets a method call leave out its interface, so an empty one is taken as the
        // player's.
        if (iface == kPlayer || iface.isEmpty()) {
            if (member == "Play")
                set("Playing", connection);
            else if (member == "Pause")
                set("Paused", connection);
            else if (member == "PlayPause")
                set(status_ == "Playing" ? "Paused" : "Playing", connection);
            else if (member == "Stop")
                set("Stopped", connection);
            else
                return connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
            // Sent after set() has run, so a caller that has its reply can already read the new
            // status from the file.
            return connection.send(message.createReply());
        }
        return false;
    }

private:
    // Microseconds played.
    qlonglong position() const { return playedUs_ + (status_ == "Playing" ? clock_.nsecsElapsed() / 1000 : 0); }
    void set(const QString& status, const QDBusConnection& connection) {
        // Asking for the current status still gets a reply, but causes no write and no signal.
        if (status == status_) return;
        // Must come before the restart and the new status, since position() uses both old values.
        // Played for 2 s, then paused: 0 + 2000000 is saved and stays fixed. After resuming, the
        // restarted clock adds to it, giving 3000000 one second later.
        playedUs_ = position();
        clock_.restart();
        status_ = status;
        write();
        QDBusMessage changed = QDBusMessage::createSignal(kPath, kProperties, "PropertiesChanged");
        QVariantMap props;
        props["PlaybackStatus"] = status_;
        // The signal's arguments are the interface, the changed values and the names of
        // invalidated properties, here none. Position is not announced; clients have to ask for
        // it.
        changed << kPlayer << props << QStringList();
        connection.send(changed);
    }
    void write() {
        // QSaveFile replaces the target only at commit, so a reader polling the file never sees it
        // half written.
        QSaveFile out(stateFile_);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(status_.toUtf8());
            out.commit();
        }
    }
    QString status_;
    QString stateFile_;
    QElapsedTimer clock_;
    qlonglong playedUs_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString name, status = "Playing", state;
    // Options are read in pairs: a last one without a value is ignored, and an unknown one is
    // skipped with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString a = argv[i];
        if (a == "--name")
            name = argv[i + 1];
        else if (a == "--status")
            status = argv[i + 1];
        else if (a == "--state")
            state = argv[i + 1];
    }
    if (name.isEmpty() || state.isEmpty()) {
        std::fprintf(stderr, "usage: mpris_test_player --name NAME --status Playing|Paused|Stopped --state FILE\n");
        return 2;
    }
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    QDBusConnection bus = QDBusConnection::sessionBus();
    Player player(status, state);
    // The object is registered before the name, so a client that sees the name appear finds the
    // object in place. If the first step fails, the name is not requested.
    if (!bus.registerVirtualObject(kPath, &player) || !bus.registerService(kRoot + "." + name)) {
        std::fprintf(stderr, "mpris_test_player: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    std::printf("READY\n");
    // Output to a pipe is buffered, so without the flush a waiting test would not see READY while
    // the loop runs.
    std::fflush(stdout);
    return app.exec();
}
