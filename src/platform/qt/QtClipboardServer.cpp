#include "platform/qt/QtClipboardServer.h"

#include <QGuiApplication>

#include <cstdlib>

#include "platform/desktop/ProcessClipboardKeeper.h"
#include "platform/qt/QtClipboard.h"

namespace parlovo {

int QtClipboardServer::run() {
    const auto item = ProcessClipboardKeeper::readItem();
    if (!item) return 2;
    // The item came from an X11 clipboard and must go back to the same one.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "parlovo-clipboard";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QtClipboard clipboard;
    clipboard.write({*item});
    if (!clipboard.ownsClipboard()) return 1;
    clipboard.setOnChange([&] {
        if (!clipboard.ownsClipboard()) app.quit();
    });
    ProcessClipboardKeeper::announceReady();
    return app.exec();
}

}  // namespace parlovo
