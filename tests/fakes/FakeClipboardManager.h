/*
 * Replaces clipboard delivery with an in-memory transcript and a list of pasted texts, so nothing
 * reaches a real clipboard.
 */
#pragma once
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
        // Goes through pasteText(), so one successful call leaves two entries,
        // "pasteStoredTranscript" and then "pasteText(<text>)". With no transcript or an empty
        // one, only the first appears and `pasted` stays unchanged.
        if (stored && !stored->empty()) pasteText(*stored);
    }
    void pasteText(const std::string& text) override {
        record("pasteText(" + text + ")");
        pasted.push_back(text);
    }

    std::optional<std::string> stored;
    std::vector<std::string> pasted;
};

}  // namespace parlovo::test
