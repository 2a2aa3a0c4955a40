#include "app/QuitSequence.h"

#include "base/DiagnosticLog.h"

namespace parlovo {

QuitSequence::QuitSequence(Services services) : s_(std::move(services)) {}

void QuitSequence::quit() {
    PARLOVO_CHECK_THREAD(mainThread_);
    if (quitting_) return;
    quitting_ = true;
    v2log("Quitting");
    s_.hotkeyManager->stop();
    s_.deepgramWebSocket->disconnect();
    s_.stopCapture([this] { finish(); });
    // A capture that never answers must not keep Parlovo alive. The sequence lives as long as
    // the event loop it ends, so the timer needs no liveness token.
    captureTimeout_ = s_.mainQueue->postAfter(kCaptureBudget, [this] {
        v2log("Quit: the capture did not stop in time");
        finish();
    });
}

void QuitSequence::finish() {
    if (finished_) return;
    finished_ = true;
    captureTimeout_.cancel();
    if (!s_.waitForConnectionsToEnd(kConnectionBudget)) v2log("Quit: the recognition connection did not close in time");
    // On X11 the user's clipboard (restored after a paste) lives in this process: put it back
    // now and hand it on before the event loop ends (the clipboard needs it).
    auto main = s_.mainQueue;
    auto end = s_.endEventLoop;
    s_.prepareClipboard([main, end] { main->post(end); });
}

void QuitSequence::eventLoopDidEnd() {
    PARLOVO_CHECK_THREAD(mainThread_);
    if (finished_) return;
    quitting_ = finished_ = true;
    captureTimeout_.cancel();
    s_.hotkeyManager->stop();
    s_.deepgramWebSocket->disconnect();
    s_.stopCaptureNow();
    s_.waitForConnectionsToEnd(kConnectionBudget);
}

}  // namespace parlovo
