/*
 * Keeps the dictionary rules in three forms: the list itself, its JSON bytes in the user defaults,
 * and an immutable compiled set for matching. The constructor fills the list and the compiled set
 * from the stored bytes; setRules() cleans a new list, compiles it, stores it and then publishes
 * the compiled set. mutex_ guards the list and the compiled pointer, while compiling, encoding and
 * storing run without it. configure() has to come before the first shared(), which reads the
 * configured defaults once.
 */
#include "recognition/CustomDictionary.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <atomic>
#include <cctype>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "base/DiagnosticLog.h"
#include "platform/MemoryUserDefaults.h"
#include "recognition/CompiledRule.h"

namespace parlovo {

namespace {

std::mutex sharedMutex;
std::shared_ptr<UserDefaults> configuredDefaults;
// Starts at 1 and serves every instance, so a set made by compile() is distinct from a default
// CompiledRules with its generation 0.
std::atomic<std::uint64_t> nextGeneration{1};

// Tab is tested by itself because its Unicode category is control, not space separator. A no-break
// space passes the second test, a line feed neither.
bool isTrimmedSpace(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// Every ASCII punctuation character gets a backslash: in ICU a backslash before a
// non-alphanumeric character always means that character itself.
icu::UnicodeString escapePattern(const icu::UnicodeString& text) {
    icu::UnicodeString out;
    for (int32_t i = 0; i < text.length();) {
        UChar32 c = text.char32At(i);
        // std::ispunct() is defined only for unsigned char values and EOF, hence the ASCII test
        // first. "node.js" becomes "node\.js", where the dot no longer stands for any character.
        if (c < 0x80 && std::ispunct(static_cast<int>(c))) out.append(u'\\');
        out.append(c);
        i += U16_LENGTH(c);
    }
    return out;
}

// In an ICU template "$" starts a group reference, so "$5" has to become "\$5". Going byte by byte
// is enough, as the bytes of a multi-byte UTF-8 character are all 0x80 or above.
std::string escapeTemplate(const std::string& right) {
    std::string out;
    for (char c : right) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '$')
            out += "\\$";
        else
            out += c;
    }
    return out;
}

}  // namespace

void CustomDictionary::configure(std::shared_ptr<UserDefaults> defaults) {
    std::scoped_lock lock(sharedMutex);
    configuredDefaults = std::move(defaults);
}

CustomDictionary& CustomDictionary::shared() {
    static CustomDictionary* instance = [] {
        std::shared_ptr<UserDefaults> defaults;
        {
            std::scoped_lock lock(sharedMutex);
            defaults = configuredDefaults;
        }
        if (!defaults) {
            v2log("CustomDictionary: no user defaults configured — keeping rules in memory");
            defaults = std::make_shared<MemoryUserDefaults>();
        }
        return new CustomDictionary(std::move(defaults));  // lives for the whole process
    }();
    return *instance;
}

// compile({}) gives compiled_ an empty set first, so compiled() has something to return when
// load() finds no usable data and leaves early.
CustomDictionary::CustomDictionary(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults)), compiled_(compile({})) {
    load();
}

std::vector<Rule> CustomDictionary::rules() const {
    std::scoped_lock lock(mutex_);
    return rules_;
}

std::vector<std::string> CustomDictionary::keyterms() const {
    std::vector<std::string> terms;
    // Works on the copy from rules(), outside the lock. Trimming again matters for rules that
    // load() took from the store as they were.
    for (const auto& rule : rules()) {
        std::string term = trim(rule.right);
        if (!term.empty()) terms.push_back(std::move(term));
    }
    return terms;
}

// The caller shares ownership, so a set in use stays alive and unchanged after setRules() has put
// a newer one in its place.
std::shared_ptr<const CompiledRules> CustomDictionary::compiled() const {
    std::scoped_lock lock(mutex_);
    return compiled_;
}

void CustomDictionary::setRules(const std::vector<Rule>& given) {
    std::unordered_set<std::string> seen;
    std::vector<Rule> kept;
    for (const auto& rule : given) {
        Rule trimmed{trim(rule.wrong), trim(rule.right)};
        if (trimmed.right.empty()) continue;
        auto key = icu::UnicodeString::fromUTF8(trimmed.wrong + "\u2192" + trimmed.right);
        // "deep gram" to "Deepgram" and "Deep Gram" to "deepgram" both give the key "deep
        // gram→deepgram", so the second is dropped. The root locale keeps the result independent
        // of the user's language.
        key.toLower(icu::Locale::getRoot());
        if (!seen.insert(toUtf8(key)).second) continue;
        kept.push_back(std::move(trimmed));
    }
    // Cut after the duplicates are gone, so that they use up none of the places.
    if (kept.size() > maxRules) kept.resize(maxRules);
    auto compiledRules = compile(kept);
    {
        std::scoped_lock lock(mutex_);
        rules_ = std::move(kept);
    }
    // save() reads the list through rules(), which locks mutex_ itself: the new list must be in
    // rules_ and the lock released by now.
    save();
    std::scoped_lock lock(mutex_);
    compiled_ = std::move(compiledRules);
}

std::string CustomDictionary::trim(const std::string& text) {
    auto s = icu::UnicodeString::fromUTF8(text);
    int32_t begin = 0, end = s.length();
    while (begin < end && isTrimmedSpace(s.char32At(begin))) begin += U16_LENGTH(s.char32At(begin));
    while (end > begin) {
        // Steps back a whole code point, so a surrogate pair is never split. For " ab  " begin is
        // 1 and end goes from 5 to 3, which leaves "ab".
        int32_t prev = s.moveIndex32(end, -1);
        if (!isTrimmedSpace(s.char32At(prev))) break;
        end = prev;
    }
    if (begin == 0 && end == s.length()) return text;  // keep the bytes as given
    return toUtf8(icu::UnicodeString(s, begin, end - begin));
}

std::shared_ptr<const CompiledRules> CustomDictionary::compile(const std::vector<Rule>& rules) {
    auto out = std::make_shared<CompiledRules>();
    out->generation = nextGeneration++;
    for (const auto& rule : rules) {
        if (rule.wrong.empty()) continue;
        auto wrong = icu::UnicodeString::fromUTF8(rule.wrong);
        icu::UnicodeString pattern = u"\\b";
        pattern += escapePattern(wrong);
        pattern += u"\\b";
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::shared_ptr<const icu::RegexPattern> regex(
            icu::RegexPattern::compile(pattern, UREGEX_CASE_INSENSITIVE, parseError, status));
        if (U_FAILURE(status) || !regex) continue;  // the rule stays a key term only
        icu::UnicodeString folded = wrong;
        // Full folding can lengthen the text: "ß" becomes "ss", two code points, which makes
        // reachUnits 2 * 2 + 4 = 8 instead of 6.
        folded.foldCase(U_FOLD_CASE_DEFAULT);
        CompiledRule compiled;
        compiled.regex = std::move(regex);
        compiled.replacement = escapeTemplate(rule.right);
        compiled.literal = icu::UnicodeString::fromUTF8(rule.right);
        // Each matched text code point (at most two units) consumes at least one code point
        // of the folded pattern; the closing boundary looks at one more code point.
        compiled.reachUnits = 2 * folded.countChar32() + 4;
        out->rules.push_back(std::move(compiled));
    }
    return out;
}

std::optional<std::vector<Rule>> CustomDictionary::decode(const Bytes& data) {
    auto root = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (root.is_discarded() || !root.is_array()) return std::nullopt;
    std::vector<Rule> rules;
    for (const auto& item : root) {
        // One bad element rejects the whole array, so load() never takes over part of a list.
        if (!item.is_object()) return std::nullopt;
        auto wrong = item.find("wrong");
        auto right = item.find("right");
        if (wrong == item.end() || right == item.end() || !wrong->is_string() || !right->is_string())
            return std::nullopt;
        rules.push_back({wrong->get<std::string>(), right->get<std::string>()});
    }
    return rules;
}

std::optional<Bytes> CustomDictionary::encode(const std::vector<Rule>& rules) {
    auto array = nlohmann::json::array();
    for (const auto& rule : rules) array.push_back({{"wrong", rule.wrong}, {"right", rule.right}});
    try {
        std::string text = array.dump();
        return Bytes(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void CustomDictionary::load() {
    auto data = defaults_->getBytes(defaultsKey);
    if (!data) return;
    auto decoded = decode(*data);
    if (!decoded) return;
    auto compiledRules = compile(*decoded);
    std::scoped_lock lock(mutex_);
    rules_ = std::move(*decoded);
    compiled_ = std::move(compiledRules);
}

void CustomDictionary::save() {
    auto data = encode(rules());
    // When encoding fails nothing is written and the earlier stored bytes remain.
    if (data) defaults_->setBytes(defaultsKey, std::move(*data));
}

}  // namespace parlovo
