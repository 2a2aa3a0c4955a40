/*
 * Stands in for the recognition connection without opening a socket. Commands become recorded
 * calls, while audio buffers collect in a list behind a mutex, so a sending thread can overlap
 * with a test that reads them. Results travel the other way, from the emit methods straight into
 * the delegate on the caller's thread. That mutex covers the audio list alone, not the delegate,
 * the settings or the end state.
 */
#pragma once
#include <mutex>

#include "fakes/CallJournal.h"
#include "recognition/DeepgramWebSocket.h"

namespace parlovo::test {

// Records what the connection was told (token, language, proxy, connect, finalize,
// disconnect; setAuthToken only sets authToken) and every buffer handed to sendAudio (thread-safe). The test plays the
// service's side with emitTranscript/emitAuthError/emitClose.
class FakeDeepgramWebSocket : public DeepgramWebSocket, public RecordingFake {
public:
    explicit FakeDeepgramWebSocket(std::shared_ptr<CallJournal> journal = nullptr)
        : RecordingFake("ws", std::move(journal)) {}
    void setDelegate(DeepgramWebSocketDelegate* d) override { delegate_ = d; }
    void setAuthToken(const std::string& token) override { authToken = token; }
    void setUseProxy(bool p) override { useProxy = p; }
    void setLanguage(const std::string& code) override { language = code; }
    // Token and language are read at this moment, so set both first: "t" and "en" give
    // connect(token=t,language=en).
    void connect() override { record("connect(token=" + authToken + ",language=" + language + ")"); }
    void sendAudio(const std::vector<std::uint8_t>& data) override {
        std::scoped_lock lock(mutex_);
        sent_.push_back(data);
    }
    void finalize() override { record("finalize"); }
    void disconnect() override { record("disconnect"); }

    std::vector<std::vector<std::uint8_t>> sent() const {
        std::scoped_lock lock(mutex_);
        return sent_;
    }
    void clearSent() {
        std::scoped_lock lock(mutex_);
        sent_.clear();
    }
    std::vector<std::size_t> sentSizes() const {
        // No lock here: sent() takes mutex_ itself, and std::mutex is not recursive.
        std::vector<std::size_t> out;
        for (const auto& s : sent()) out.push_back(s.size());
        return out;
    }
    DeepgramWebSocketDelegate* delegate() const { return delegate_; }
    void emitTranscript(const std::string& text, bool isFinal) {
        if (delegate_) delegate_->deepgramWebSocketDidReceiveTranscript(*this, text, isFinal);
    }
    void emitAuthError() {
        if (delegate_) delegate_->deepgramWebSocketDidReceiveAuthError(*this);
    }
    void emitClose() {
        if (delegate_) delegate_->deepgramWebSocketDidClose(*this);
    }
    // A close after the connection gave up (retries spent, the stream refused).
    void emitLostClose() {
        // Set before the close goes out, so that a delegate asking lastEnd() inside the callback
        // sees Lost. Finished is put back afterwards, whatever the test had stored in end.
        end = RecognitionEnd::Lost;
        emitClose();
        end = RecognitionEnd::Finished;
    }
    RecognitionEnd lastEnd() const override { return end; }
    RecognitionEnd end = RecognitionEnd::Finished;

    std::string authToken;
    std::string language;
    bool useProxy = false;

private:
    DeepgramWebSocketDelegate* delegate_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> sent_;
};

}  // namespace parlovo::test
