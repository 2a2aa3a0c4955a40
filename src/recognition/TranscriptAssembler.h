#pragma once
// The session's results, assembled. Main thread.
#include <string>

namespace parlovo {

class TranscriptAssembler {
public:
    virtual ~TranscriptAssembler() = default;
    virtual void reset() = 0;
    // An empty final result clears the interim text and adds nothing.
    virtual void addResult(const std::string& text, bool isFinal) = 0;
    // Dictionary rules and punctuation repair applied; empty when nothing was recognised.
    virtual std::string fullTranscript() = 0;
};

}  // namespace parlovo
