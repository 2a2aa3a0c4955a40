/*
 * Replaces the waterfall overlay with plain state that a test can read: the rows pushed and two
 * flags. Control calls also go to the journal, where their order can be checked, while pushed rows
 * do not.
 */
#pragma once
#include "fakes/CallJournal.h"
#include "overlay/WaterfallView.h"

namespace parlovo::test {

// Records the calls; pushed rows are kept newest first, at most 16.
class FakeWaterfallView : public WaterfallView, public RecordingFake {
public:
    explicit FakeWaterfallView(std::shared_ptr<CallJournal> journal = nullptr)
        : RecordingFake("waterfall", std::move(journal)) {}
    // Leaves the animating flag alone; only startAnimation() and stopAnimation() change it.
    void reset() override {
        record("reset");
        rows.clear();
        transcribing = false;
    }
    void startAnimation() override {
        record("startAnimation");
        animating = true;
    }
    void stopAnimation() override {
        record("stopAnimation");
        animating = false;
    }
    void setTranscribing(bool t) override {
        record(t ? "setTranscribing(true)" : "setTranscribing(false)");
        transcribing = t;
    }
    void pushWaveform(const WaveformRow& points) override {
        rows.insert(rows.begin(), points);
        // The newest row is at index 0, so the 17th push drops the oldest from the back.
        if (rows.size() > 16) rows.pop_back();
    }

    std::vector<WaveformRow> rows;
    bool animating = false;
    bool transcribing = false;
};

}  // namespace parlovo::test
