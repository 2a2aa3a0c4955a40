#pragma once
#include "fakes/CallJournal.h"
#include "overlay/OverlayPanel.h"

namespace parlovo::test {

// Records the calls and whether the panel is on screen.
class FakeOverlayPanel : public OverlayPanel, public RecordingFake {
public:
    explicit FakeOverlayPanel(std::shared_ptr<CallJournal> journal = nullptr)
        : RecordingFake("panel", std::move(journal)) {}
    void showOnMouseScreen() override {
        record("showOnMouseScreen");
        visible = true;
    }
    void hide() override {
        record("hide");
        visible = false;
    }
    void followMouse() override { record("followMouse"); }

    bool visible = false;
};

}  // namespace parlovo::test
