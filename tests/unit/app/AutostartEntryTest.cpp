/*
 * Checks that the autostart desktop file follows a three-state setting and that its Exec line is
 * quoted correctly. One test drives a single entry through unset, true, unset and false in a
 * temporary directory, each step relying on the file state left by the one before. The other
 * examines only the generated text.
 */
#include "app/AutostartEntry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "fakes/TempDir.h"

namespace parlovo {
namespace {

// Gives nullopt when the file cannot be opened, so a missing file differs from an empty one, which
// gives an empty string.
std::optional<std::string> contentOf(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(AutostartEntryTest, FollowsTheSettingBothWaysAndLeavesItAloneUntilTheUserChose) {
    test::TempDir config;
    const AutostartEntry entry(config.path(), "/usr/bin/parlovo");

    ASSERT_TRUE(entry.reconcile(std::nullopt));
    // Captured between the steps because later calls change the file; the expectations at the end
    // read these snapshots.
    const bool absentBeforeAnyChoice = !std::filesystem::exists(entry.path());
    ASSERT_TRUE(entry.reconcile(true));
    const auto written = contentOf(entry.path());
    const auto mode = std::filesystem::status(entry.path()).permissions();
    ASSERT_TRUE(entry.reconcile(std::nullopt));
    const bool keptWithoutChoice = std::filesystem::exists(entry.path());
    ASSERT_TRUE(entry.reconcile(false));
    const bool removed = !std::filesystem::exists(entry.path());
    const bool removingAgainIsFine = entry.reconcile(false).ok();

    EXPECT_TRUE(absentBeforeAnyChoice);
    EXPECT_EQ(entry.path(), config.path() + "/autostart/com.parlovo.Parlovo.desktop");
    EXPECT_EQ(written, AutostartEntry::entryText("/usr/bin/parlovo"));
    // The mask drops the set-id and sticky bits, leaving 0644 to compare.
    EXPECT_EQ(mode & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::others_read);
    EXPECT_TRUE(keptWithoutChoice);
    EXPECT_TRUE(removed);
    EXPECT_TRUE(removingAgainIsFine);
}

TEST(AutostartEntryTest, QuotesTheProgramPathAsDesktopEntriesAsk) {
    // Two escaping layers apply: quoting puts one backslash before a quote, dollar, backtick or
    // backslash, then the string value doubles each backslash. A dollar sign thus gets two in
    // front, and a single backslash becomes four. A space needs only the surrounding quotes.
    const struct {
        std::string path;
        std::string exec;
    } cases[] = {
        {"/usr/bin/parlovo", "Exec=\"/usr/bin/parlovo\"\n"},
        {"/home/a b/build/parlovo", "Exec=\"/home/a b/build/parlovo\"\n"},
        {"/x/\"q\"/$HOME/`p`", "Exec=\"/x/\\\\\"q\\\\\"/\\\\$HOME/\\\\`p\\\\`\"\n"},
        {"/x/back\\slash", "Exec=\"/x/back\\\\\\\\slash\"\n"},
    };
    for (const auto& c : cases) {
        const std::string text = AutostartEntry::entryText(c.path);
        EXPECT_NE(text.find(c.exec), std::string::npos) << c.path << "\n" << text;
        EXPECT_EQ(text.rfind("[Desktop Entry]\nType=Application\n", 0), 0u) << c.path;
    }
}

}  // namespace
}  // namespace parlovo
