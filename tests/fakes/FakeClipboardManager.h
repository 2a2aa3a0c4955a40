#pragma once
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

    DeliveryResult result = DeliveryResult::delivered();
    std::optional<std::string> stored;
    std::vector<std::string> pasted;
};

}  // namespace parlovo::test
