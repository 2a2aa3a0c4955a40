/*
 * Checks the language list by its size and three positions, and that the current language comes
 * from the user defaults, with "en" when nothing is stored.
 */
#include "recognition/LanguageManager.h"

#include <gtest/gtest.h>

#include "platform/MemoryUserDefaults.h"

namespace parlovo {
namespace {

TEST(LanguageManager, ListsTwentyLanguagesEnglishFirstFinnishLast) {
    const auto& list = LanguageManager::availableLanguages();
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front(), (Language{"en", "English"}));
    EXPECT_EQ(list[18], (Language{"no", "Norwegian"}));
    EXPECT_EQ(list.back(), (Language{"fi", "Finnish"}));
}

TEST(LanguageManager, CurrentLanguageIsStoredOrEnglish) {
    auto defaults = std::make_shared<MemoryUserDefaults>();
    LanguageManager manager(defaults);
    EXPECT_EQ(manager.currentLanguage(), "en");

    manager.setCurrentLanguage("de");
    EXPECT_EQ(defaults->getString(LanguageManager::defaultsKey), "de");

    // Written to the store directly, past the manager, so this passes only if currentLanguage
    // reads the store again and returns the value unchecked.
    defaults->setString(LanguageManager::defaultsKey, "xx-hand-written");
    EXPECT_EQ(manager.currentLanguage(), "xx-hand-written");
}

}  // namespace
}  // namespace parlovo
