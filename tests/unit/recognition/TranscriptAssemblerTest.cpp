#include "recognition/TranscriptAssemblerImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "fakes/LogCapture.h"

#include "platform/MemoryUserDefaults.h"
#include "recognition/CompiledRule.h"
#include "recognition/CustomDictionary.h"

namespace parlovo {
namespace {

struct AssemblerFixture : ::testing::Test {
    std::shared_ptr<const CompiledRules> rules = CustomDictionary::compile({});
    // The assembler gets a callback instead of the rules themselves, so a test can assign new
    // rules in mid-session and the next call sees them.
    TranscriptAssemblerImpl assembler{[this] { return rules; }};
};

struct Step {
    std::string text;
    bool isFinal;
};

struct AssemblyCase {
    std::vector<Step> steps;
    std::string expected;
};

class Assembly : public AssemblerFixture, public ::testing::WithParamInterface<AssemblyCase> {};

TEST_P(Assembly, JoinsFinalsAndTheLatestInterim) {
    for (const auto& step : GetParam().steps) assembler.addResult(step.text, step.isFinal);
    EXPECT_EQ(assembler.fullTranscript(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Assembly,
    ::testing::Values(
        AssemblyCase{{}, ""}, AssemblyCase{{{"so the", false}, {"so the plan", false}}, "so the plan"},
        AssemblyCase{{{"so the", false}, {"so the plan", false}, {"So the plan is set.", true}}, "So the plan is set."},
        AssemblyCase{{{"Hello.", true}, {"How are you?", true}, {"fine", false}}, "Hello. How are you? fine"},
        AssemblyCase{{{"done.Next", true}}, "done. Next"},
        AssemblyCase{{{"3.5 and done.next", true}}, "3.5 and done.next"}, AssemblyCase{{{"U.S.A", true}}, "U. S. A"},
        AssemblyCase{{{" spaced ", true}, {"x", true}}, " spaced  x"},
        // An empty final withdraws the interim text before it and adds nothing.
        AssemblyCase{{{"Yeah.", false}, {"", true}}, ""},
        AssemblyCase{{{"One.", true}, {"Yeah.", false}, {"", true}, {"Two.", true}}, "One. Two."}));

TEST_F(AssemblerFixture, ResetForgetsEverything) {
    assembler.addResult("one.", true);
    assembler.addResult("two", false);
    // The result is dropped on purpose: after a read, reset must also clear whatever the read left
    // behind.
    assembler.fullTranscript();
    assembler.reset();
    assembler.addResult("three", false);
    EXPECT_EQ(assembler.fullTranscript(), "three");
}

// A relay that sends without end: the assembled text stops at its ceiling, what came before
// is kept whole, one line says so, and the next session starts with the full allowance.
TEST_F(AssemblerFixture, ResultsPastTheCeilingAreDroppedWithOneLogLine) {
    test::LogCapture log;
    const std::string big(800 * 1024, 'a');
    assembler.addResult("First.", true);
    for (int i = 0; i < 40; ++i) {
        assembler.addResult(big, false);
        assembler.addResult(big, true);
    }
    assembler.addResult("late interim", false);  // still fits
    const std::string text = assembler.fullTranscript();

    EXPECT_TRUE(text == "First. " + big + " late interim");  // (no 800 KB dump on failure)
    EXPECT_LE(text.size(), TranscriptAssemblerImpl::kMaxTranscriptBytes);
    auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "Transcript reached its ceiling of 1048576 bytes \xE2\x80\x94 further results are dropped"),
              1);

    assembler.reset();
    assembler.addResult(big, true);
    EXPECT_EQ(assembler.fullTranscript().size(), big.size());
}

// Up to the ceiling exactly, nothing is dropped.
TEST_F(AssemblerFixture, TextUpToTheCeilingIsKept) {
    const std::string half(TranscriptAssemblerImpl::kMaxTranscriptBytes / 2, 'b');
    assembler.addResult(half, true);
    assembler.addResult(std::string(TranscriptAssemblerImpl::kMaxTranscriptBytes - half.size() - 1, 'c'), true);
    assembler.addResult("d", false);  // would be one past
    EXPECT_EQ(assembler.fullTranscript().size(), TranscriptAssemblerImpl::kMaxTranscriptBytes);
}

TEST_F(AssemblerFixture, RulesAreReadAfreshOnEachRead) {
    assembler.addResult("we use open ai", true);
    EXPECT_EQ(assembler.fullTranscript(), "we use open ai");
    // The segment is the same and only the rules differ, so text rewritten for the read above must
    // not be reused.
    rules = CustomDictionary::compile({{"open ai", "OpenAI"}});
    EXPECT_EQ(assembler.fullTranscript(), "we use OpenAI");
}

// The incremental computation must equal the straightforward one after every result, also
// when rules and the punctuation repair match across the joins between segments and when
// rules chain (one's output is another's input).
TEST(AssemblerEquivalence, MatchesTheStraightforwardComputationOnRandomSessions) {
    const std::vector<std::string> pieces = {"a",  "b",  "ab",         "ba",     "A",       "B",      " ",
                                             " ",  ".",  "?",          "!",      "e\u0301", "\u0301", "\u00df",
                                             "ss", "SS", "\U0001F600", "\u200d", "_",       "1",      "x.y"};
    std::mt19937 rng(20240607);
    auto randomText = [&](int maxPieces) {
        std::string s;
        int n = 1 + static_cast<int>(rng() % maxPieces);
        for (int i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
        return s;
    };
    for (int session = 0; session < 300; ++session) {
        std::vector<Rule> ruleList;
        // With no rules (one session in six) only the punctuation repair rewrites.
        int ruleCount = static_cast<int>(rng() % 6);
        for (int i = 0; i < ruleCount; ++i) ruleList.push_back({randomText(3), randomText(4)});
        auto compiled = CustomDictionary::compile(ruleList);
        TranscriptAssemblerImpl assembler([&] { return compiled; });
        std::vector<std::string> finals;
        std::string interim;
        std::vector<TranscriptAssembler::Stable> stables;  // read at earlier steps
        for (int step = 0; step < 40; ++step) {
            std::string text = randomText(6);
            bool isFinal = rng() % 3 == 0;
            assembler.addResult(text, isFinal);
            if (isFinal) {
                finals.push_back(text);
                interim.clear();
            } else {
                interim = text;
            }
            std::string joined;
            for (std::size_t i = 0; i < finals.size(); ++i) joined += (i ? " " : "") + finals[i];
            if (!interim.empty()) joined += (finals.empty() ? "" : " ") + interim;
            if (rng() % 2 == 0) continue;  // not every result is read
            const std::string full = assembler.fullTranscript();
            ASSERT_EQ(full, TranscriptAssemblerImpl::rewrite(joined, *compiled))
                << "session " << session << " step " << step;
            // Text reported stable earlier is never changed by a later result, whether the
            // session ends here or goes on; whole finals (some text) end where a word ends.
            for (const auto& stable : stables) {
                ASSERT_EQ(full.substr(0, stable.text.size()), stable.text) << "session " << session << " step " << step;
                if (stable.wholeFinals && !stable.text.empty() && full.size() > stable.text.size()) {
                    ASSERT_EQ(full[stable.text.size()], ' ') << "session " << session << " step " << step;
                }
            }
            stables.push_back(assembler.stableTranscript());
        }
    }
}

}  // namespace
}  // namespace parlovo
