/*
 * Keeps the transcripts handed to it, with their durations, in a list that tests read directly.
 */
#pragma once
#include <utility>
#include <vector>

#include "history/TranscriptRecorder.h"

namespace parlovo::test {

class FakeTranscriptRecorder : public TranscriptRecorder {
public:
    struct Entry {
        std::string text;
        double durationSeconds = 0;
        // Lets a test compare whole entries; durations must be exactly equal, with no tolerance.
        bool operator==(const Entry&) const = default;
    };
    void addTranscript(const std::string& text, double durationSeconds) override {
        entries.push_back({text, durationSeconds});
    }
    std::vector<Entry> entries;
};

}  // namespace parlovo::test
