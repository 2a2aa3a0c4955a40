#include "platform/qt/QtClipboardServer.h"

#include <fcntl.h>
#include <unistd.h>
#include <QGuiApplication>

#include <cstdlib>
#include <iostream>
#include <iterator>

#include "platform/ClipboardItemCodec.h"
#include "platform/qt/QtClipboard.h"

namespace parlovo {

int QtClipboardServer::run() {
    const std::string data{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    const auto item = ClipboardItemCodec::decode(data);
    if (!item || item->representations.empty()) return 2;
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
    std::cout << "ready" << std::endl;
    // Nothing more to say; keep no terminal or pipe of the program that started us.
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull >= 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        close(devnull);
    }
    return app.exec();
}

}  // namespace parlovo
