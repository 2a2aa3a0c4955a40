#include "platform/wlroots/DataControlClipboardServer.h"

#include <chrono>
#include <thread>

#include "platform/desktop/ProcessClipboardKeeper.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wlroots/DataControlClipboard.h"

namespace parlovo {

int DataControlClipboardServer::run() {
    const auto item = ProcessClipboardKeeper::readItem();
    if (!item) return 2;
    WaylandConnection connection;
    DataControlClipboard clipboard(connection);
    if (!clipboard.isAvailable()) return 1;
    clipboard.write({*item});
    if (!clipboard.ownsClipboard()) return 1;
    ProcessClipboardKeeper::announceReady();
    // Requests are answered on the connection's own thread; this one only watches for the end.
    while (connection.isConnected() && clipboard.ownsClipboard())
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    return 0;
}

}  // namespace parlovo
