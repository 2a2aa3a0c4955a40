#pragma once
#include "fakes/CallJournal.h"
#include "recognition/TranscriptAssembler.h"

namespace parlovo::test {

// Final segments joined by spaces, then the latest interim result (an empty final clears it);
// no rewriting.
class FakeTranscriptAssembler : public TranscriptAssembler, public RecordingFake {
public:
    explicit FakeTranscriptAssembler(std::shared_ptr<CallJournal> journal = nullptr)
        : RecordingFake("assembler", std::move(journal)) {}
    void reset() override {
        record("reset");
        finals_.clear();
        interim_.clear();
    }
    void addResult(const std::string& text, bool isFinal) override {
        if (isFinal) {
            if (!text.empty()) finals_ += (finals_.empty() ? "" : " ") + text;
            interim_.clear();
        } else {
            interim_ = text;
        }
    }
    std::string fullTranscript() override {
        if (interim_.empty()) return finals_;
        return finals_.empty() ? interim_ : finals_ + " " + interim_;
    }

    // Everything final, as nothing is rewritten.
    Stable stableTranscript() override { return {finals_, true}; }

private:
    std::string finals_, interim_;
};

}  // namespace parlovo::test
