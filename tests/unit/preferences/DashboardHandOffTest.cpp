/*
 * Runs DashboardHandOff with a recording lambda in place of the browser and inspects the page file
 * it leaves on disk. open() writes a page into the runtime folder and passes its file address to
 * the lambda, whose return value stands for the browser starting or not. Timed removal is checked
 * by advancing a virtual clock, and the last test covers how the address is escaped inside the
 * page's script.
 */
#include "preferences/DashboardHandOff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakes/TempDir.h"
#include "fakes/VirtualClock.h"

namespace parlovo {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Member order matters: folder is built from runtime, and the initialiser of handOff reads clock
// and folder, so they must stay declared above it.
struct DashboardHandOffTest : ::testing::Test {
    std::shared_ptr<test::VirtualClock> clock = std::make_shared<test::VirtualClock>();
    test::TempDir runtime;
    std::string folder = runtime.file("com.parlovo.app");
    std::vector<std::string> opened;
    bool browserStarts = true;
    DashboardHandOff handOff{{clock, folder, [this](const std::string& url) {
                                  opened.push_back(url);
                                  return browserStarts;
                              }}};
    AccountSnapshot account{"ada@example.com", "access-123", "refresh-456"};

    // Looks at the first recorded address, so a test that opens twice clears the list in between;
    // at() throws if nothing was opened.
    std::string openedPath() const { return opened.at(0).substr(std::string("file://").size()); }
};

// What another local user could see of the hand-off: the command line (the opened address)
// shows no token, and the page is a private file that goes away.
TEST_F(DashboardHandOffTest, TheBrowserGetsAPrivatePageThatForwardsWithTheAccessTokenOnly) {
    ASSERT_EQ(handOff.open("https://parlovo.app/dashboard/", account), DashboardHandOff::Outcome::Opened);

    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("file://" + folder + "/dashboard-", 0), 0u) << opened[0];
    EXPECT_EQ(opened[0].find("access-123"), std::string::npos);
    const std::string page = readFile(openedPath());
    EXPECT_NE(page.find(DashboardHandOff::forwardingPage(
                  "https://parlovo.app/dashboard/#access_token=access-123&type=bearer")),
              std::string::npos);
    EXPECT_EQ(page.find("refresh-456"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(openedPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Pins the removal time from both sides: one second before the limit the page is there, at the
    // limit it is gone.
    clock->advance(DashboardHandOff::kRemoveAfterSeconds - Seconds{1});
    EXPECT_TRUE(std::filesystem::exists(openedPath()));
    clock->advance(1);
    EXPECT_FALSE(std::filesystem::exists(openedPath()));
}

TEST_F(DashboardHandOffTest, NothingIsLeftWhenTheBrowserCannotStartOrTheFolderIsNotPrivate) {
    browserStarts = false;
    EXPECT_EQ(handOff.open("https://parlovo.app/dashboard/", account), DashboardHandOff::Outcome::NotOpened);
    // The clock has not moved, so it is open() itself that removes the page here, not the timed
    // removal.
    EXPECT_FALSE(std::filesystem::exists(openedPath()));

    // Someone else could enter the folder: no page is written there.
    opened.clear();
    browserStarts = true;
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(handOff.open("https://parlovo.app/dashboard/", account), DashboardHandOff::Outcome::NoPrivateFolder);
    EXPECT_TRUE(opened.empty());

    // The folder is still 0755, so this outcome shows that the address is judged before the
    // folder.
    EXPECT_EQ(handOff.open("http://parlovo.app/dashboard/", account), DashboardHandOff::Outcome::InsecureAddress);
}

TEST_F(DashboardHandOffTest, PagesOfAnEarlierRunAreRemovedAtTheNextOpen) {
    ASSERT_EQ(handOff.open("https://parlovo.app/dashboard/", account), DashboardHandOff::Outcome::Opened);
    const std::string old = openedPath();
    // Dates the page 1000 s after the epoch. The virtual clock stands still, so the timed removal
    // cannot be what deletes it below.
    utimbuf long_ago{1000, 1000};
    ASSERT_EQ(utime(old.c_str(), &long_ago), 0);
    std::ofstream(folder + "/notes.txt") << "kept";

    opened.clear();
    ASSERT_EQ(handOff.open("https://parlovo.app/dashboard/", account), DashboardHandOff::Outcome::Opened);
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(openedPath()));
    EXPECT_TRUE(std::filesystem::exists(folder + "/notes.txt"));
}

TEST(DashboardHandOffPage, NoTextOfTheAddressCanEndTheScriptString) {
    const std::string page = DashboardHandOff::forwardingPage("https://x.test/d#\"</script><b>\\\n'");
    EXPECT_NE(page.find("window.location.replace(\"https\\u003a\\u002f\\u002fx\\u002etest\\u002fd\\u0023"
                        "\\u0022\\u003c\\u002fscript\\u003e\\u003cb\\u003e\\u005c\\u000a\\u0027\");"),
              std::string::npos)
        << page;
}

}  // namespace
}  // namespace parlovo
