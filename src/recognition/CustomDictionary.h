#pragma once
// The user's vocabulary: rules of a correct spelling (sent as a key term) and, optionally,
// the text the recogniser produces instead (rewritten in the transcript). Stored as UTF-8
// JSON bytes under "com.parlovo.app.dictionary". One shared instance: configure() it with
// the user defaults before the first shared(). setRules/rules on the main thread;
// keyterms() and compiled() from any thread (a reconnect reads the key terms off the
// main thread).
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/Names.h"
#include "platform/UserDefaults.h"

namespace parlovo {

struct CompiledRules;

struct Rule {
    std::string wrong;  // as heard; empty for a rule that only boosts recognition
    std::string right;  // the correct spelling
    bool operator==(const Rule&) const = default;
};

class CustomDictionary {
public:
    static constexpr const char* defaultsKey = names::kDictionaryKey;
    static constexpr std::size_t maxRules = 50;

    static void configure(std::shared_ptr<UserDefaults> defaults);
    // Created on first use and loaded at once; without configure() it keeps rules in memory.
    static CustomDictionary& shared();

    // Loads from `defaults` at once.
    explicit CustomDictionary(std::shared_ptr<UserDefaults> defaults);

    std::vector<Rule> rules() const;
    // Each rule's right, trimmed, when not empty; in rule order, duplicates kept.
    std::vector<std::string> keyterms() const;
    // One compiled pair per rule with a non-empty wrong whose pattern compiles. Never null.
    std::shared_ptr<const CompiledRules> compiled() const;

    // Trims both fields, drops rules without right and case-insensitive duplicates (first
    // kept), keeps the first 50, then saves and recompiles — also when nothing changed.
    void setRules(const std::vector<Rule>& rules);

    // The stored form. decode accepts an array of objects whose "wrong" and "right" are
    // strings (other members ignored); anything else is nullopt. encode fails (nullopt) on
    // text that is not valid UTF-8.
    static std::optional<std::vector<Rule>> decode(const Bytes& data);
    static std::optional<Bytes> encode(const std::vector<Rule>& rules);
    // Whitespace for trimming: Unicode space separators (Zs) and tab; not line breaks.
    static std::string trim(const std::string& text);
    // Compiles rules into matcher form (rules with empty wrong are skipped).
    static std::shared_ptr<const CompiledRules> compile(const std::vector<Rule>& rules);

private:
    void load();
    void save();

    std::shared_ptr<UserDefaults> defaults_;
    mutable std::mutex mutex_;
    std::vector<Rule> rules_;
    std::shared_ptr<const CompiledRules> compiled_;
};

}  // namespace parlovo
