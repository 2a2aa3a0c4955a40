#pragma once
// The phase of the dictation session. Main thread only; transition() sets the state with
// no check and no side effect (the controller decides what is allowed).
#include "base/SharedTypes.h"

namespace parlovo {

class AppStateManager {
public:
    const AppState& state() const { return state_; }
    bool isIdle() const { return state_.phase == AppState::Phase::Idle; }
    bool isRecording() const { return state_.phase == AppState::Phase::Recording; }
    bool isTranscribing() const { return state_.phase == AppState::Phase::Transcribing; }
    void transition(const AppState& to) { state_ = to; }

private:
    AppState state_ = AppState::idle();
};

}  // namespace parlovo
