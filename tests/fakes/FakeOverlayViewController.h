/*
 * Keeps the shown transcripts in order and offers a fake waterfall that shares the same journal,
 * so calls on both can be checked as one sequence.
 */
#pragma once
#include "fakes/FakeWaterfallView.h"
#include "overlay/OverlayViewController.h"

namespace parlovo::test {

// Keeps every text it was asked to show; `waterfallView` is its waterfall.
class FakeOverlayViewController : public OverlayViewController, public RecordingFake {
public:
    // The journal is copied into the base, not moved, because the waterfall initialised after it
    // needs the same pointer.
    explicit FakeOverlayViewController(std::shared_ptr<CallJournal> journal = nullptr)
        : RecordingFake("overlay", journal), waterfallView(journal) {}
    void updateTranscript(const std::string& text) override {
        record("updateTranscript(" + text + ")");
        shown.push_back(text);
    }
    WaterfallView& waterfall() override { return waterfallView; }

    std::string lastShown() const { return shown.empty() ? std::string() : shown.back(); }
    std::vector<std::string> shown;
    FakeWaterfallView waterfallView;
};

}  // namespace parlovo::test
