#pragma once
// The phase of the dictation session. Main thread only; transition() sets the state with
// no check and no side effect (the controller decides what is allowed).
#include "base/SharedTypes.h"
#include "base/ThreadChecker.h"

namespace parlovo {

class AppStateManager {
public:
    const AppState& state() const {
        PARLOVO_CHECK_THREAD(thread_);
        return state_;
    }
    bool isIdle() const { return state().phase == AppState::Phase::Idle; }
    bool isRecording() const { return state().phase == AppState::Phase::Recording; }
    bool isTranscribing() const { return state().phase == AppState::Phase::Transcribing; }
    void transition(const AppState& to) {
        PARLOVO_CHECK_THREAD(thread_);
        state_ = to;
    }

private:
    AppState state_ = AppState::idle();
    ThreadChecker thread_;
};

}  // namespace parlovo
