#pragma once
// The one orderly quit, whatever asks for it (the tray, a signal, the session's end,
// `parlovo --quit`): no new gestures, the connection closed with a close frame, the capture
// stopped behind any start still queued (which restores the default input), the
// recognition connections given a moment to finish, the clipboard handed on, and only then
// the event loop ended. Main thread.
#include <chrono>
#include <functional>
#include <memory>

#include "base/Cancellable.h"
#include "base/Duration.h"
#include "base/MainQueue.h"
#include "base/ThreadChecker.h"
#include "hotkeys/HotkeyManager.h"
#include "recognition/DeepgramWebSocket.h"

namespace parlovo {

class QuitSequence {
public:
    // How long a quit waits for the capture to stop and for the connection's close handshake.
    static constexpr Seconds kCaptureBudget{3.0};
    static constexpr std::chrono::milliseconds kConnectionBudget{2500};

    struct Services {
        std::shared_ptr<MainQueue> mainQueue;
        std::shared_ptr<HotkeyManager> hotkeyManager;
        std::shared_ptr<DeepgramWebSocket> deepgramWebSocket;
        // Stops the capture behind any start still queued; calls its argument on the main
        // thread once stopped.
        std::function<void(std::function<void()>)> stopCapture;
        // Stops the capture at once (the event loop has already ended).
        std::function<void()> stopCaptureNow;
        // Waits at most this long for the recognition connections to close; false when one
        // did not.
        std::function<bool(std::chrono::milliseconds)> waitForConnectionsToEnd;
        // Puts the user's clipboard back and hands it on; calls its argument when done (any
        // thread).
        std::function<void(std::function<void()>)> prepareClipboard;
        // Ends the event loop.
        std::function<void()> endEventLoop;
    };

    explicit QuitSequence(Services services);
    QuitSequence(const QuitSequence&) = delete;
    QuitSequence& operator=(const QuitSequence&) = delete;

    // Starts the quit; later calls do nothing.
    void quit();
    // The event loop ended without our quit (the session manager ended it): the same steps,
    // synchronously. Nothing when a quit has already finished its steps.
    void eventLoopDidEnd();
    bool isQuitting() const { return quitting_; }

private:
    void finish();

    Services s_;
    bool quitting_ = false;
    bool finished_ = false;
    Cancellable captureTimeout_;
    ThreadChecker mainThread_;
};

}  // namespace parlovo
