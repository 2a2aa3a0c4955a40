#pragma once
// Hands every captured chunk to a recognition connection, as the application does, and
// notes when the connection closes: the capture-to-peer tests and benchmarks wire a real
// capture to the test peer through it.
#include <atomic>
#include <string>

#include "audio/AudioCaptureManager.h"
#include "recognition/DeepgramWebSocket.h"

namespace parlovo::test {

class CaptureForwarder : public AudioCaptureManagerDelegate, public DeepgramWebSocketDelegate {
public:
    DeepgramWebSocket* connection = nullptr;
    std::atomic<bool> closed{false};
    void audioCaptureManagerDidCapturePCMData(AudioCaptureManager&, const PCMChunk& chunk) override {
        connection->sendAudio(chunk);
    }
    void deepgramWebSocketDidReceiveTranscript(DeepgramWebSocket&, const std::string&, bool) override {}
    void deepgramWebSocketDidReceiveAuthError(DeepgramWebSocket&) override {}
    void deepgramWebSocketDidClose(DeepgramWebSocket&) override { closed = true; }
};

}  // namespace parlovo::test
