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
        bool operator==(const Entry&) const = default;
    };
    void addTranscript(const std::string& text, Seconds duration) override {
        entries.push_back({text, duration.count()});
    }
    std::vector<Entry> entries;
};

}  // namespace parlovo::test
