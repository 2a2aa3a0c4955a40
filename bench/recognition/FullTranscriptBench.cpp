// fullTranscript per result over a session of N words with 50 rules: the incremental
// assembler against the straightforward computation over the whole text. And what "Type as
// I speak" adds to a result: stableTranscript after it, with 50 rules or none.
#include <benchmark/benchmark.h>

#include <random>

#include "recognition/CompiledRule.h"
#include "recognition/CustomDictionary.h"
#include "recognition/TranscriptAssemblerImpl.h"

namespace {

using namespace parlovo;

std::shared_ptr<const CompiledRules> fiftyRules() {
    std::vector<Rule> rules;
    for (int i = 0; i < 50; ++i) rules.push_back({"term " + std::to_string(i), "Term" + std::to_string(i)});
    return CustomDictionary::compile(rules);
}

// Sentences of ordinary words with a dictionary term now and then; five words per result.
std::vector<std::string> session(int words) {
    static const char* vocabulary[] = {"the",  "plan", "is",    "set", "we", "use",
                                       "open", "term", "daily", "and", "so", "on"};
    std::mt19937 rng(7);
    std::vector<std::string> results;
    std::string current;
    for (int w = 0; w < words; ++w) {
        std::string word = vocabulary[rng() % 12];
        if (word == "term") word += " " + std::to_string(rng() % 60);
        current += (current.empty() ? "" : " ") + word;
        if (w % 12 == 11) current += ".";
        if (w % 5 == 4) {
            results.push_back(current);
            current.clear();
        }
    }
    return results;
}

// Prepares a session of `words` final words, then measures interim results on top of it
// (the session does not grow while measuring).
void incremental(benchmark::State& state) {
    auto rules = fiftyRules();
    auto results = session(static_cast<int>(state.range(0)));
    TranscriptAssemblerImpl assembler([&] { return rules; });
    for (const auto& r : results) {
        assembler.addResult(r, true);
        assembler.fullTranscript();
    }
    for (auto _ : state) {
        assembler.addResult("and so the plan is", false);
        benchmark::DoNotOptimize(assembler.fullTranscript());
        assembler.addResult("and so the plan is set.Term 3", false);
        benchmark::DoNotOptimize(assembler.fullTranscript());
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void straightforward(benchmark::State& state) {
    auto rules = fiftyRules();
    auto results = session(static_cast<int>(state.range(0)));
    std::string text;
    for (const auto& r : results) text += (text.empty() ? "" : " ") + r;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TranscriptAssemblerImpl::rewrite(text + " and so the plan is", *rules));
        benchmark::DoNotOptimize(TranscriptAssemblerImpl::rewrite(text + " and so the plan is set.Term 3", *rules));
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

// One result as the session controller handles it with live typing on: the overlay's
// fullTranscript, then stableTranscript (range(1): the number of rules, 0 or 50).
void live(benchmark::State& state) {
    auto rules = state.range(1) > 0 ? fiftyRules() : CustomDictionary::compile({});
    auto results = session(static_cast<int>(state.range(0)));
    TranscriptAssemblerImpl assembler([&] { return rules; });
    for (const auto& r : results) {
        assembler.addResult(r, true);
        assembler.fullTranscript();
    }
    for (auto _ : state) {
        assembler.addResult("and so the plan is set.Term 3", false);
        benchmark::DoNotOptimize(assembler.fullTranscript());
        benchmark::DoNotOptimize(assembler.stableTranscript());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(incremental)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(straightforward)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(live)->Args({10000, 0})->Args({10000, 50})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
