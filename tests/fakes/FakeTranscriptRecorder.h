/*
 * Keeps each transcript twice: as a recorded call, and as an entry with text and duration that a
 * test can compare by value.
 */
#pragma once
#include <utility>
#include <vector>

#include "fakes/CallJournal.h"
#include "history/TranscriptRecorder.h"

namespace parlovo::test {

class FakeTranscriptRecorder : public TranscriptRecorder, public RecordingFake {
public:
    explicit FakeTranscriptRecorder(std::shared_ptr<CallJournal> journal = nullptr)
        : RecordingFake("history", std::move(journal)) {}
    struct Entry {
        std::string text;
        double durationSeconds = 0;
        bool operator==(const Entry&) const = default;
    };
    void addTranscript(const std::string& text, Seconds duration) override {
        record("addTranscript(" + text + ")");
        // The recorded call leaves out the duration, so check it through entries.
        entries.push_back({text, duration.count()});
    }
    std::vector<Entry> entries;
};

}  // namespace parlovo::test
