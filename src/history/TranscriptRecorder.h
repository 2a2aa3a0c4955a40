#pragma once
// What a dictation session needs of the history: add one entry. TranscriptHistory
// implements it. Main thread.
#include <string>

#include "base/Duration.h"

namespace parlovo {

class TranscriptRecorder {
public:
    virtual ~TranscriptRecorder() = default;
    virtual void addTranscript(const std::string& text, Seconds duration) = 0;
};

}  // namespace parlovo
