#pragma once
#include <deque>
#include <optional>

#include "delivery/ClipboardManager.h"
#include "fakes/CallJournal.h"

namespace parlovo::test {

// Keeps the stored transcript; every delivery lands in `pasted` (and the journal as
// "pasteText(<text>)") and is reported as `result`.
class FakeClipboardManager : public ClipboardManager, public RecordingFake {
public:
    explicit FakeClipboardManager(std::shared_ptr<CallJournal> journal = nullptr)
        : RecordingFake("clipboard", std::move(journal)) {}
    void storeTranscript(const std::string& text) override {
        record("storeTranscript(" + text + ")");
        stored = text;
    }
    void pasteStoredTranscript(DeliveryDone done = {}) override {
        record("pasteStoredTranscript");
        if (stored && !stored->empty()) pasteText(*stored, std::move(done));
    }
    // Reports `result` at once (a real manager reports from its delivery queue).
    void pasteText(const std::string& text, DeliveryDone done = {}) override {
        record("pasteText(" + text + ")");
        pasted.push_back(text);
        if (done) done(result);
    }

    // An end delivery for one window lands in `pasted` as pasteText does, reported as
    // `result`; `onlyInto` keeps the windows they were meant for.
    void pasteTextOnlyInto(const std::string& text, const AppIdentity& target, DeliveryDone done) override {
        record("pasteTextOnlyInto(" + text + ", " + target.bundleId + ")");
        onlyInto.push_back(target.bundleId);
        pasted.push_back(text);
        if (done) done(result);
    }

    // A live delivery lands in `live` when `liveResult` says Delivered; it is reported at
    // once, unless `holdLive` keeps it waiting in `heldLive` for the test.
    void pasteTextInto(const std::string& text, const AppIdentity& target, DeliveryDone done) override {
        record("pasteTextInto(" + text + ", " + target.bundleId + ")");
        if (holdLive) {
            heldLive.push_back({text, std::move(done)});
            return;
        }
        finishLive(text, done);
    }
    // Runs the oldest held live delivery with the current liveResult.
    void releaseLive() {
        auto held = std::move(heldLive.front());
        heldLive.pop_front();
        finishLive(held.first, held.second);
    }

    DeliveryResult result = DeliveryResult::delivered();
    std::optional<std::string> stored;
    std::vector<std::string> pasted;
    std::vector<std::string> onlyInto;
    std::vector<std::string> live;
    DeliveryResult liveResult = DeliveryResult::delivered();
    bool holdLive = false;
    std::deque<std::pair<std::string, DeliveryDone>> heldLive;

private:
    void finishLive(const std::string& text, const DeliveryDone& done) {
        if (liveResult.wasDelivered()) live.push_back(text);
        if (done) done(liveResult);
    }
};

}  // namespace parlovo::test
