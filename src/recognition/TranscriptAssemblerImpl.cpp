#include "recognition/TranscriptAssemblerImpl.h"

#include <unicode/uchar.h>

#include <utility>

#include "base/DiagnosticLog.h"
#include "recognition/CompiledRule.h"

namespace parlovo {

namespace {

// Compiled once, kept for the life of the process; null if it failed to compile.
const icu::RegexPattern* punctuationRegex() {
    static const icu::RegexPattern* regex = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        icu::RegexPattern* p = icu::RegexPattern::compile(u"([.!?])([A-Z])", 0, parseError, status);
        if (U_FAILURE(status)) {
            delete p;
            return static_cast<icu::RegexPattern*>(nullptr);
        }
        return p;
    }();
    return regex;
}

// A match attempt of the punctuation repair reads two units.
constexpr std::int32_t punctuationReachUnits = 3;

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

bool extendsPrevious(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || u_charType(c) == U_FORMAT_CHAR;
}

struct StageDef {
    const icu::RegexPattern* regex;
    const icu::UnicodeString* literal;  // null: the punctuation repair
    std::int32_t reachUnits;
};

struct MatchSpan {
    std::int32_t start;
    std::int32_t end;
    std::int32_t outAfter;  // output length once the match's replacement is appended
};

// Rewrites text[start, end) with one stage, appending to `out`. Matching reads the text
// before `start` for the word boundary, as a scan over the whole text would.
void runStage(icu::RegexMatcher& matcher, const StageDef& def, const icu::UnicodeString& text, std::int32_t start,
              icu::UnicodeString& out, std::vector<MatchSpan>& spans) {
    UErrorCode status = U_ZERO_ERROR;
    matcher.reset(text);
    matcher.region(start, text.length(), status);
    matcher.useTransparentBounds(true);
    std::int32_t pos = start;
    while (U_SUCCESS(status) && matcher.find(status)) {
        std::int32_t s = matcher.start(status);
        std::int32_t e = matcher.end(status);
        if (U_FAILURE(status)) break;
        out.append(text, pos, s - pos);
        if (def.literal) {
            out.append(*def.literal);
        } else {
            out.append(text, s, 1);
            out.append(u' ');
            out.append(text, s + 1, e - s - 1);
        }
        pos = e;
        spans.push_back({s, e, out.length()});
    }
    out.append(text, pos, text.length() - pos);
}

}  // namespace

// Stage k reads stage k-1's output (stage 0 reads the joined text). Each stage has
// committed the output of its input up to `committedIn`: every match attempt before that
// point read only text that can no longer change. Only the committed output that the next
// stage has not committed yet (plus the few characters its word boundary looks back at)
// is kept; the last stage's committed output is the start of the result.
struct TranscriptAssemblerImpl::Cache {
    struct Stage {
        StageDef def;
        std::unique_ptr<icu::RegexMatcher> matcher;
        std::int32_t committedIn = 0;
        icu::UnicodeString outBuf;  // committed output from outBase on
        std::int32_t outBase = 0;
    };
    std::shared_ptr<const CompiledRules> rules;
    std::vector<Stage> stages;
    icu::UnicodeString rawBuf;  // the joined final segments from rawBase on
    std::int32_t rawBase = 0;
    std::size_t finalsSeen = 0;
    std::string committedResult;
};

TranscriptAssemblerImpl::TranscriptAssemblerImpl(RulesSource rules) : rulesSource_(std::move(rules)) {}
TranscriptAssemblerImpl::~TranscriptAssemblerImpl() = default;

void TranscriptAssemblerImpl::reset() {
    finalSegments_.clear();
    pendingInterim_.clear();
    finalBytes_ = 0;
    ceilingLogged_ = false;
    cache_.reset();
}

void TranscriptAssemblerImpl::addResult(const std::string& text, bool isFinal) {
    const std::size_t joined = finalBytes_ + (finalSegments_.empty() ? 0 : 1) + text.size();
    if (joined > kMaxTranscriptBytes) {
        if (!ceilingLogged_) {
            ceilingLogged_ = true;
            v2log("Transcript reached its ceiling of " + std::to_string(kMaxTranscriptBytes) +
                  " bytes \xE2\x80\x94 further results are dropped");
        }
        if (!isFinal) pendingInterim_.clear();  // it would have replaced the one before
        return;
    }
    if (isFinal) {
        // An empty final says the interim text before it was not speech after all.
        if (!text.empty()) {
            finalBytes_ = joined;
            finalSegments_.push_back(text);
        }
        pendingInterim_.clear();
    } else {
        pendingInterim_ = text;
    }
}

std::string TranscriptAssemblerImpl::rewrite(const std::string& text, const CompiledRules& rules) {
    auto current = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    if (!rules.rules.empty() && !current.isEmpty()) {
        for (const auto& rule : rules.rules) {
            std::unique_ptr<icu::RegexMatcher> matcher(rule.regex->matcher(current, status));
            if (U_FAILURE(status)) return text;
            current = matcher->replaceAll(icu::UnicodeString::fromUTF8(rule.replacement), status);
        }
    }
    if (const auto* punctuation = punctuationRegex()) {
        std::unique_ptr<icu::RegexMatcher> matcher(punctuation->matcher(current, status));
        if (U_SUCCESS(status)) current = matcher->replaceAll(u"$1 $2", status);
    }
    return toUtf8(current);
}

std::string TranscriptAssemblerImpl::fullTranscript() {
    auto rules = rulesSource_ ? rulesSource_() : nullptr;
    static const auto noRules = std::make_shared<const CompiledRules>();
    if (!rules) rules = noRules;

    if (!cache_ || cache_->rules != rules) {
        cache_ = std::make_unique<Cache>();
        cache_->rules = rules;
        UErrorCode status = U_ZERO_ERROR;
        auto addStage = [&](StageDef def) {
            Cache::Stage stage;
            stage.def = def;
            stage.matcher.reset(def.regex->matcher(status));
            if (U_SUCCESS(status) && stage.matcher) cache_->stages.push_back(std::move(stage));
            status = U_ZERO_ERROR;
        };
        for (const auto& rule : rules->rules) addStage({rule.regex.get(), &rule.literal, rule.reachUnits});
        if (const auto* punctuation = punctuationRegex()) addStage({punctuation, nullptr, punctuationReachUnits});
    }
    Cache& c = *cache_;

    for (; c.finalsSeen < finalSegments_.size(); ++c.finalsSeen) {
        if (c.finalsSeen > 0) c.rawBuf.append(u' ');
        c.rawBuf.append(icu::UnicodeString::fromUTF8(finalSegments_[c.finalsSeen]));
    }
    // The part of the text that later results can still change.
    icu::UnicodeString unstable;
    if (!pendingInterim_.empty()) {
        if (!finalSegments_.empty()) unstable.append(u' ');
        unstable.append(icu::UnicodeString::fromUTF8(pendingInterim_));
    }
    if (c.stages.empty()) {
        c.rawBuf.append(unstable);
        std::string all = toUtf8(c.rawBuf);
        c.rawBuf.truncate(c.rawBuf.length() - unstable.length());
        return all;
    }

    icu::UnicodeString* inBuf = &c.rawBuf;
    std::int32_t* inBase = &c.rawBase;
    std::vector<MatchSpan> spans;
    for (std::size_t k = 0; k < c.stages.size(); ++k) {
        auto& stage = c.stages[k];
        const bool last = k + 1 == c.stages.size();
        icu::UnicodeString text = *inBuf;
        text.append(unstable);
        const std::int32_t stableEnd = *inBase + inBuf->length();  // absolute
        const std::int32_t start = stage.committedIn - *inBase;    // local
        icu::UnicodeString out;
        spans.clear();
        runStage(*stage.matcher, stage.def, text, start, out, spans);

        // Advance the commit point to where no match attempt reads unstable text, backing
        // off to a match's start or a code point boundary.
        std::int32_t commit = stableEnd - stage.def.reachUnits - *inBase;  // local
        std::int32_t outCommit = 0;
        if (commit > start) {
            const MatchSpan* before = nullptr;
            for (const auto& span : spans) {
                if (span.start < commit && commit < span.end) commit = span.start;
                if (span.end <= commit)
                    before = &span;
                else
                    break;
            }
            if (commit > 0 && commit < text.length() && U16_IS_TRAIL(text[commit]) && U16_IS_LEAD(text[commit - 1]))
                --commit;
            if (commit > start) {
                before = nullptr;
                for (const auto& span : spans) {
                    if (span.end <= commit)
                        before = &span;
                    else
                        break;
                }
                outCommit = before ? before->outAfter + (commit - before->end) : commit - start;
            } else {
                commit = start;
            }
        } else {
            commit = start;
        }

        if (outCommit > 0) {
            if (last) {
                c.committedResult += toUtf8(icu::UnicodeString(out, 0, outCommit));
            } else {
                stage.outBuf.append(out, 0, outCommit);
            }
            stage.committedIn = *inBase + commit;
            // Keep the input from the character the word boundary at the commit point looks
            // back to (it skips combining marks and format characters).
            std::int32_t keep = commit;
            while (keep > 0) {
                UChar32 prev = text.char32At(keep - 1);
                keep -= U16_LENGTH(prev);
                if (!extendsPrevious(prev)) break;
            }
            if (keep > 0) {
                inBuf->remove(0, keep);
                *inBase += keep;
            }
        }
        unstable = icu::UnicodeString(out, outCommit);
        inBuf = &stage.outBuf;
        inBase = &stage.outBase;
    }
    return c.committedResult + toUtf8(unstable);
}

TranscriptAssembler::Stable TranscriptAssemblerImpl::stableTranscript() {
    auto rules = rulesSource_ ? rulesSource_() : nullptr;
    if (!rules || rules->rules.empty()) {
        // Only the punctuation repair: a match reads two characters and the next result
        // starts with the joining space, so no match can reach across the end of the final
        // segments, and their whole text is what the end will have.
        const std::string interim = std::exchange(pendingInterim_, {});
        Stable stable{fullTranscript(), true};
        pendingInterim_ = interim;
        return stable;
    }
    fullTranscript();  // brings the committed part up to date
    return {cache_->committedResult, false};
}

}  // namespace parlovo
