#pragma once
// The custom dictionary's rules in matcher form, as the transcript assembler applies them.
// Immutable once built; shared read-only between threads (ICU patterns are thread-safe).
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace parlovo {

struct CompiledRule {
    // Case-insensitive "\b" + escaped wrong + "\b".
    std::shared_ptr<const icu::RegexPattern> regex;
    // The replacement template: right with "\" and "$" escaped, so it inserts right literally.
    std::string replacement;
    // right itself, which is what the template inserts.
    icu::UnicodeString literal;
    // An upper bound, in UTF-16 units past a match attempt's start, of the text the attempt
    // reads (the longest text the case-folded pattern can match plus the closing boundary's
    // look-ahead). Lets the assembler know which decisions later text can still change.
    std::int32_t reachUnits = 0;
};

struct CompiledRules {
    std::vector<CompiledRule> rules;
    // Changes whenever the rules are recompiled; caches keyed on it notice new rules.
    std::uint64_t generation = 0;
};

}  // namespace parlovo
