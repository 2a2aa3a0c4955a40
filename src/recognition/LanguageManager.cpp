/*
 * Holds the recognition language as one string in a UserDefaults store and creates the
 * process-wide instance on first use. The language is not cached: currentLanguage() reads the
 * store on each call, so a change made through any instance over the same store is seen at once.
 */
#include "recognition/LanguageManager.h"

#include <mutex>

#include "base/DiagnosticLog.h"
#include "platform/MemoryUserDefaults.h"

namespace parlovo {

namespace {
std::mutex sharedMutex;
std::shared_ptr<UserDefaults> configuredDefaults;
}  // namespace

void LanguageManager::configure(std::shared_ptr<UserDefaults> defaults) {
    // The mutex guards only the handover of the store between configure() and the first shared().
    std::scoped_lock lock(sharedMutex);
    configuredDefaults = std::move(defaults);
}

LanguageManager& LanguageManager::shared() {
    // Initialised once, even when several threads arrive together. The instance keeps its own
    // pointer to the store, so a configure() after this point no longer affects it.
    static LanguageManager* instance = [] {
        std::scoped_lock lock(sharedMutex);
        auto defaults = configuredDefaults;
        if (!defaults) {
            v2log("LanguageManager: no user defaults configured — keeping the choice in memory");
            defaults = std::make_shared<MemoryUserDefaults>();
        }
        return new LanguageManager(std::move(defaults));  // lives for the whole process
    }();
    return *instance;
}

LanguageManager::LanguageManager(std::shared_ptr<UserDefaults> defaults) : defaults_(std::move(defaults)) {}

const std::vector<Language>& LanguageManager::availableLanguages() {
    static const std::vector<Language> languages = {
        {"en", "English"}, {"es", "Spanish"},   {"fr", "French"},   {"de", "German"},    {"pt", "Portuguese"},
        {"it", "Italian"}, {"nl", "Dutch"},     {"ja", "Japanese"}, {"zh", "Chinese"},   {"ko", "Korean"},
        {"ru", "Russian"}, {"hi", "Hindi"},     {"ar", "Arabic"},   {"sv", "Swedish"},   {"pl", "Polish"},
        {"tr", "Turkish"}, {"uk", "Ukrainian"}, {"da", "Danish"},   {"no", "Norwegian"}, {"fi", "Finnish"},
    };
    return languages;
}

std::string LanguageManager::currentLanguage() const {
    if (auto stored = defaults_->getString(defaultsKey)) return *stored;
    return "en";
}

// The code is not checked against availableLanguages(): whatever is passed is what
// currentLanguage() returns next.
void LanguageManager::setCurrentLanguage(const std::string& code) { defaults_->setString(defaultsKey, code); }

}  // namespace parlovo
