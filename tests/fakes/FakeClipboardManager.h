#pragma once
#include <deque>
#include <optional>

#include "delivery/ClipboardManager.h"
#include "fakes/CallJournal.h"

namespace parlovo::test {

// Keeps the stored transcript; every delivery lands in `pasted` (and the journal as
// "pasteText(<text>)").
class FakeClipboardManager : public ClipboardManager, public RecordingFake {
public:
    explicit FakeClipboardManager(std::shared_ptr<CallJournal> journal = nullptr)
        : RecordingFake("clipboard", std::move(journal)) {}
    void storeTranscript(const std::string& text) override {
        record("storeTranscript(" + text + ")");
        stored = text;
    }
    void pasteStoredTranscript() override {
        record("pasteStoredTranscript");
        if (stored && !stored->empty()) pasteText(*stored);
    }
    void pasteText(const std::string& text) override {
        record("pasteText(" + text + ")");
        pasted.push_back(text);
    }

    // A live delivery lands in `live` when `liveOutcome` says Delivered; its outcome is
    // reported at once, unless `holdLive` keeps it waiting in `heldLive` for the test.
    void pasteTextInto(const std::string& text, const AppIdentity& target,
                       std::function<void(LiveOutcome)> done) override {
        record("pasteTextInto(" + text + ", " + target.bundleId + ")");
        if (holdLive) {
            heldLive.push_back({text, std::move(done)});
            return;
        }
        finishLive(text, done);
    }
    // Runs the oldest held live delivery with the current liveOutcome.
    void releaseLive() {
        auto held = std::move(heldLive.front());
        heldLive.pop_front();
        finishLive(held.first, held.second);
    }

    std::optional<std::string> stored;
    std::vector<std::string> pasted;
    std::vector<std::string> live;
    LiveOutcome liveOutcome = LiveOutcome::Delivered;
    bool holdLive = false;
    std::deque<std::pair<std::string, std::function<void(LiveOutcome)>>> heldLive;

private:
    void finishLive(const std::string& text, const std::function<void(LiveOutcome)>& done) {
        if (liveOutcome == LiveOutcome::Delivered) live.push_back(text);
        if (done) done(liveOutcome);
    }
};

}  // namespace parlovo::test
