#pragma once
// The composition root: creates every long-lived object with the real Linux and Qt
// implementations, wires them, runs the launch sequence and the event loop, and takes them
// down in order at quit (capture stopped, connection closed, history saved). Main thread.
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/DeploymentSettings.h"
#include "platform/session/SessionProbe.h"

class QApplication;

namespace parlovo {

class ParlovoApplication {
public:
    ParlovoApplication(QApplication& app, DeploymentSettings settings, SessionProbe session);
    ~ParlovoApplication();

    // Runs the launch sequence, handles `urls` (addresses given on the command line), then
    // the event loop; returns its exit status.
    int run(const QStringList& urls);
    // Addresses handed over by a second start.
    void openURLs(const QStringList& urls);
    // A message from a second start or from parlovoctl: the options --preferences,
    // --history, --quit, "--dictation COMMAND", or addresses. Returns whether it was
    // accepted and, if not, why (a sentence fit to show). `waitedSeconds`: how long the
    // message waited for the main thread, when its sender said.
    std::pair<bool, std::string> handleMessage(const QStringList& arguments,
                                               std::optional<double> waitedSeconds = std::nullopt);
    // The orderly quit of the tray's "Quit Parlovo", for signals and the session's end.
    void quit();

private:
    struct Parts;
    std::unique_ptr<Parts> p_;
};

}  // namespace parlovo
