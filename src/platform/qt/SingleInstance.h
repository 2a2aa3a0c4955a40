#pragma once
// One running program per user. The first process listens on a per-user local socket
// ($XDG_RUNTIME_DIR/parlovo/instance, in a folder only the user can enter); a later
// process hands its arguments to it and exits. Messages arrive on the main thread.
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class QLocalServer;

namespace parlovo {

class SingleInstance : public QObject {
public:
    explicit SingleInstance(QString socketPath = defaultSocketPath());
    ~SingleInstance() override;

    static QString defaultSocketPath();

    // True when this process is now the one instance; false when another one runs and has
    // received `arguments` (then exit). Blocks for at most about a second.
    bool claim(const QStringList& arguments);
    void setMessageHandler(std::function<void(const QStringList& arguments)> handler);

private:
    QString path_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void(const QStringList&)> handler_;
};

}  // namespace parlovo
