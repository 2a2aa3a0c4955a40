#pragma once
// The fixed list of recognition languages and the user's choice, stored as a code under
// "com.parlovo.app.language". One shared instance: configure() it with the user defaults
// before the first shared(). Thread-safe (the store is).
#include <memory>
#include <string>
#include <vector>

#include "base/Names.h"
#include "platform/UserDefaults.h"

namespace parlovo {

struct Language {
    std::string code;
    std::string name;  // English name shown to the user
    bool operator==(const Language&) const = default;
};

class LanguageManager {
public:
    static constexpr const char* defaultsKey = names::kLanguageKey;

    // Gives the shared instance its store; call once before the first shared().
    static void configure(std::shared_ptr<UserDefaults> defaults);
    // Created on first use; without configure() it keeps its choice in memory (and says so).
    static LanguageManager& shared();

    explicit LanguageManager(std::shared_ptr<UserDefaults> defaults);

    // The twenty languages, in menu order.
    static const std::vector<Language>& availableLanguages();
    // The stored code, used as stored even when not in the list; "en" when nothing is stored.
    std::string currentLanguage() const;
    void setCurrentLanguage(const std::string& code);

private:
    std::shared_ptr<UserDefaults> defaults_;
};

}  // namespace parlovo
