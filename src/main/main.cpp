// Program entry: one instance per user; a second start hands its arguments (for example a
// "parlovo:" sign-in address) to the running one and exits.
#include <QApplication>
#include <cstring>
#include <iostream>

#include "app/DeploymentSettings.h"
#include "base/CoreDumps.h"
#include "base/DiagnosticLog.h"
#include "main/ParlovoApplication.h"
#include "platform/desktop/JournalSystemLog.h"
#include "platform/desktop/XdgPaths.h"
#include "platform/qt/QtClipboardServer.h"
#include "platform/qt/SingleInstance.h"
#include "platform/session/SessionProbe.h"
#include "platform/wlroots/DataControlClipboardServer.h"

int main(int argc, char** argv) {
    // Started by ourselves at quit to keep the user's clipboard alive (ProcessClipboardKeeper).
    if (argc == 2 && !std::strcmp(argv[1], parlovo::QtClipboardServer::kArgument))
        return parlovo::QtClipboardServer::run();
    if (argc == 2 && !std::strcmp(argv[1], parlovo::DataControlClipboardServer::kArgument))
        return parlovo::DataControlClipboardServer::run();
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--version")) {
            std::cout << "parlovo " << PARLOVO_VERSION << "\n";
            return 0;
        }
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::cout << "usage: parlovo [--preferences | --history | --quit | parlovo://ADDRESS...]\n"
                         "Dictation in the tray. A second start hands its request to the running Parlovo:\n"
                         "  --preferences  open the preferences window\n"
                         "  --history      open the transcript history\n"
                         "  --quit         quit the running Parlovo\n"
                         "Settings: $PARLOVO_SETTINGS or ~/.config/com.parlovo.app/settings.json\n";
            return 0;
        }
    }
    {
        parlovo::DiagnosticLog::Options log;
        log.systemLog = std::make_shared<parlovo::JournalSystemLog>();
        log.filePath = parlovo::DiagnosticLog::filePathIn(parlovo::xdg::cacheHome());
        parlovo::DiagnosticLog::install(std::make_shared<parlovo::DiagnosticLog>(std::move(log)));
    }
    auto settings = parlovo::DeploymentSettings::load(parlovo::xdg::configHome());
    if (!settings) {
        std::cerr << "parlovo: " << settings.error() << "\n";
        return 1;
    }

    // The one look at the session: its Wayland connection goes on to the back-ends.
    auto session = parlovo::SessionProbe::run();
    // Before anything secret is in memory, and after the compositor has seen this process
    // connect: KWin grants its restricted interfaces by reading /proc/PID/exe, which a
    // process that cannot be dumped hides from it. (The background clipboard owners above
    // hold only what every client of the display can read.)
    parlovo::disableCoreDumps();
    session.applyToolkitPlatform();
    QApplication::setApplicationName("Parlovo");
    QApplication::setDesktopFileName("com.parlovo.Parlovo");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);

    QStringList arguments = app.arguments().mid(1);
    parlovo::SingleInstance instance;
    parlovo::SingleInstance::Answer handedOver;
    if (!instance.claim(arguments, &handedOver)) {  // the running instance has the request
        if (handedOver.accepted) return 0;
        std::cerr << "parlovo: " << handedOver.message.toStdString() << "\n";
        return 1;
    }
    if (arguments.value(0) == "--quit") {
        std::cerr << "parlovo: Parlovo is not running\n";
        return 0;
    }

    parlovo::ParlovoApplication parlovoApp(app, settings.value(), std::move(session));
    instance.setMessageHandler([&parlovoApp](const parlovo::SingleInstance::Message& m) {
        auto [accepted, message] = parlovoApp.handleMessage(m.arguments, m.waitedSeconds);
        return parlovo::SingleInstance::Answer{accepted, QString::fromStdString(message)};
    });
    return parlovoApp.run(arguments);
}
