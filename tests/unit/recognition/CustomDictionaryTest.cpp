/*
 * Checks how replacement rules are cleaned, saved, reloaded and applied to text. The fixture joins
 * a dictionary to an in-memory store; setRules changes the rules, and applied runs the compiled
 * form over a text. Loading is tested by writing to the store first and then constructing another
 * dictionary on it.
 */
#include "recognition/CustomDictionary.h"

#include <gtest/gtest.h>

#include "platform/MemoryUserDefaults.h"
#include "recognition/CompiledRule.h"
#include "recognition/TranscriptAssemblerImpl.h"

namespace parlovo {
namespace {

struct DictionaryFixture : ::testing::Test {
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    // Needs defaults, which must therefore stay declared above it.
    CustomDictionary dictionary{defaults};

    // Fetches the compiled rules at each call, so it works with the latest setRules. The rewrite
    // also includes the punctuation repair that follows the rules.
    std::string applied(const std::string& text) {
        return TranscriptAssemblerImpl::rewrite(text, *dictionary.compiled());
    }
    // Writes past setRules, so a test can store content that setRules would have cleaned or could
    // not produce.
    void storeRaw(const std::string& json) {
        defaults->setBytes(CustomDictionary::defaultsKey, Bytes(json.begin(), json.end()));
    }
};

struct RewriteCase {
    std::vector<Rule> rules;
    std::string input;
    std::string expected;
};

// The fixture is already a gtest Test, so the parameter comes from the bare interface;
// TestWithParam would bring in a second Test base.
class DictionaryRewrite : public DictionaryFixture, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(DictionaryRewrite, RewritesTheWholeText) {
    dictionary.setRules(GetParam().rules);
    EXPECT_EQ(applied(GetParam().input), GetParam().expected);
}

// Unescaped, "a+b" would be a pattern that matches "aab" and misses the literal "a+b". In "c(x)y"
// the ")" meets a word character, which makes a boundary and a match, while the "c(x)" before a
// space has none and stays.
INSTANTIATE_TEST_SUITE_P(Cases, DictionaryRewrite,
                         ::testing::Values(
                             // case-insensitive match; the replacement keeps right's letter case
                             RewriteCase{{{"open ai", "OpenAI"}}, "we use Open AI daily", "we use OpenAI daily"},
                             // word boundaries
                             RewriteCase{{{"cat", "dog"}}, "concatenate cat", "concatenate dog"},
                             // a closing "\b" after "." needs a word character next
                             RewriteCase{{{"inc.", "Inc"}}, "inc. today", "inc. today"},
                             RewriteCase{{{"inc.", "Inc"}}, "inc.x", "Incx"},
                             // metacharacters in wrong are literal
                             RewriteCase{{{"a+b", "sum"}}, "a+b aab", "sum aab"},
                             RewriteCase{{{"c(x)", "cx"}}, "c(x)y c(x) cxy", "cxy c(x) cxy"},
                             // templates in right are literal
                             RewriteCase{{{"cost", "$1"}}, "the cost is", "the $1 is"},
                             RewriteCase{{{"slash", "a\\b"}}, "slash here", "a\\b here"},
                             RewriteCase{{{"dollar", "\\$0"}}, "dollar", "\\$0"},
                             // a combining mark counts with its letter: no boundary between "e" and U+0301
                             RewriteCase{{{"caf", "X"}}, "caf\u00e9 cafe\u0301 caf", "caf\u00e9 cafe\u0301 X"},
                             RewriteCase{{{"cafe", "X"}}, "cafe\u0301 cafe", "cafe\u0301 X"},
                             // rules run in order, each on the previous one's output
                             RewriteCase{{{"alpha", "beta"}, {"beta", "gamma"}}, "alpha", "gamma"},
                             // rules only boosting recognition rewrite nothing
                             RewriteCase{{{"", "Kubernetes"}}, "kubernetes", "kubernetes"},
                             // punctuation repair runs after the rules
                             RewriteCase{{{"usa", "U.S.A"}}, "the usa", "the U. S. A"}));

TEST_F(DictionaryFixture, KeytermsAreEachRightTrimmedInOrderWithDuplicates) {
    dictionary.setRules({{"", "Kubernetes"}, {"open ai", "OpenAI"}, {"open eye", "OpenAI"}});
    EXPECT_EQ(dictionary.keyterms(), (std::vector<std::string>{"Kubernetes", "OpenAI", "OpenAI"}));
    // The rule with an empty wrong side supplies a keyterm but is not compiled, which leaves two
    // of the three.
    EXPECT_EQ(dictionary.compiled()->rules.size(), 2u);
}

TEST_F(DictionaryFixture, SetRulesTrimsDropsAndDeduplicates) {
    // Trimming comes before the other checks: a right side of three spaces becomes empty and drops
    // its rule. Of two rules whose wrong side differs only in case, the first stays, so three of
    // the five remain.
    dictionary.setRules({
        {" \t open ai\u00a0", "\u2003OpenAI "},  // Unicode space separators and tab are trimmed
        {"lone", "   "},                         // right only spaces: dropped
        {"Foo", "Bar"},
        {"foo", "bar"},  // same key ignoring case: dropped
        {"x\n", "y"},    // a line break is not trimmed
    });
    EXPECT_EQ(dictionary.rules(), (std::vector<Rule>{{"open ai", "OpenAI"}, {"Foo", "Bar"}, {"x\n", "y"}}));
}

TEST_F(DictionaryFixture, SetRulesKeepsTheFirstFiftyAndSavesThem) {
    std::vector<Rule> given;
    // The 51 keys w0 to w50 are distinct, so the limit alone can drop one, and it drops the last.
    for (int i = 0; i < 51; ++i) given.push_back({"w" + std::to_string(i), "r" + std::to_string(i)});
    dictionary.setRules(given);

    given.pop_back();
    EXPECT_EQ(dictionary.rules(), given);
    // A second dictionary on the same store shows that the shortened list was saved, not just held
    // in memory.
    EXPECT_EQ(CustomDictionary(defaults).rules(), given);
}

TEST_F(DictionaryFixture, LoadKeepsStoredRulesAsTheyAre) {
    std::string json = "[";
    // These 55 identical entries with an untrimmed right side would break three rules of setRules:
    // the limit, trimming and uniqueness. Loading applies none of them and ignores the unknown
    // member.
    for (int i = 0; i < 55; ++i) json += std::string(i ? "," : "") + R"({"right":" R","wrong":"w","extra":1})";
    storeRaw(json + "]");

    CustomDictionary loaded(defaults);

    EXPECT_EQ(loaded.rules().size(), 55u);
    EXPECT_EQ(loaded.rules().front(), (Rule{"w", " R"}));
}

TEST_F(DictionaryFixture, UnreadableStoreGivesAnEmptyDictionary) {
    // Apart from the first, these are valid JSON of the wrong shape: no array, a missing side, a
    // number for text, and arrays in place of objects.
    for (std::string stored :
         {"not json", "{}", R"([{"wrong":"a"}])", R"([{"wrong":1,"right":"b"}])", R"([["a","b"]])"}) {
        storeRaw(stored);
        EXPECT_TRUE(CustomDictionary(defaults).rules().empty()) << stored;
    }
}

TEST_F(DictionaryFixture, StoredFormIsAnArrayOfObjects) {
    dictionary.setRules({{"open ai", "OpenAI"}});
    auto bytes = defaults->getBytes(CustomDictionary::defaultsKey);
    ASSERT_TRUE(bytes);
    // Compared as exact bytes, so the member order and the lack of spaces are part of the stored
    // form.
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), R"([{"right":"OpenAI","wrong":"open ai"}])");
}

TEST_F(DictionaryFixture, TextThatCannotBeEncodedIsNotWritten) {
    dictionary.setRules({{"a", "b"}});
    // These two bytes are not valid UTF-8 and cannot go into JSON, so the store keeps the earlier
    // rule.
    dictionary.setRules({{"a", std::string("\xff\xfe")}});
    auto bytes = defaults->getBytes(CustomDictionary::defaultsKey);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), R"([{"right":"b","wrong":"a"}])");
}

}  // namespace
}  // namespace parlovo
