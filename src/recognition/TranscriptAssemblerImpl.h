#pragma once
// Assembles a session's results: final segments in order plus the latest interim result,
// joined with single spaces, then rewritten by the custom dictionary's rules (in order)
// and the punctuation repair (a space between ".", "!" or "?" and a capital A-Z).
// Main thread only.
//
// fullTranscript() is read after every result over the whole session, so it works
// incrementally: each rewriting stage keeps the output of the part of its input that no
// later text can change (every match attempt there reads only text that is final), and
// only the rest is rewritten again. The result is always identical to rewrite() over the
// whole text; new rules (a new compiled generation) start the cache afresh.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "recognition/TranscriptAssembler.h"

namespace parlovo {

struct CompiledRules;

class TranscriptAssemblerImpl : public TranscriptAssembler {
public:
    // Far above any real dictation (an hour of speech is some 60 KB): results that would take
    // the assembled text past it are dropped, with one log line a session, so that a relay
    // sending without end cannot grow the program or hold the main thread.
    static constexpr std::size_t kMaxTranscriptBytes = 1024 * 1024;

    using RulesSource = std::function<std::shared_ptr<const CompiledRules>()>;
    // `rules` is asked for the current compiled rules on every fullTranscript().
    explicit TranscriptAssemblerImpl(RulesSource rules);
    ~TranscriptAssemblerImpl() override;

    void reset() override;
    void addResult(const std::string& text, bool isFinal) override;
    std::string fullTranscript() override;
    Stable stableTranscript() override;

    // The straightforward computation: every rule's replace-all over the whole text, then
    // the punctuation repair.
    static std::string rewrite(const std::string& text, const CompiledRules& rules);

private:
    struct Cache;
    RulesSource rulesSource_;
    std::vector<std::string> finalSegments_;
    std::string pendingInterim_;
    std::size_t finalBytes_ = 0;  // of the final segments joined with their spaces
    bool ceilingLogged_ = false;
    std::unique_ptr<Cache> cache_;
};

}  // namespace parlovo
