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
    // The start of fullTranscript() that no later result can change (every rule and repair
    // that could still reach into it has been decided). Only final results make text
    // stable; empty when nothing is. `wholeFinals`: it is all the final segments' text, so
    // that it ends where a word ends (a later result follows after a joining space).
    struct Stable {
        std::string text;
        bool wholeFinals = false;
    };
    virtual Stable stableTranscript() = 0;
};

}  // namespace parlovo
