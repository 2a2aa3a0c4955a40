/*
 * Checks a typed key-value store kept in a JSON file, through what a second store on the same path
 * reads back. Several stores on one path stand for several processes, so a value has to travel
 * through the file and not through memory. The later tests put something in the way of a write (a
 * damaged file, a held lock, a link at the temporary name) and check both that the new value
 * arrives and that the obstacle is treated as promised.
 */
#include "platform/desktop/FileUserDefaults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/TempDir.h"

namespace parlovo {
namespace {

TEST(FileUserDefaults, EveryTypeRoundTripsThroughANewStore) {
    test::TempDir dir;
    std::string path = dir.file("cfg/defaults.json");
    // Values chosen to break a careless encoding: -9007199254740993 is -(2^53 + 1), which a double
    // would round to an even neighbour, and 2.0 must come back as a float although it could be
    // written like an integer.
    const std::vector<std::pair<std::string, DefaultsValue>> values = {
        {"bool", {true}},
        {"int", {std::int64_t{-9007199254740993}}},  // not representable as a double
        {"max", {std::int64_t{INT64_MAX}}},
        {"float", {0.1}},
        {"wholeFloat", {2.0}},
        {"string", {std::string("héllo \"quoted\"\n")}},
        {"bytes", {Bytes{0x00, 0xff, 0x10}}},
        {"emptyBytes", {Bytes{}}},
        {"array", {DefaultsArray{{std::int64_t{59}}, {std::int64_t{62}}}}},
        {"nested", {DefaultsArray{{std::string("a")}, {DefaultsArray{{false}}}}}},
    };
    {
        // The block ends this store before the next one opens the path, so what is reread can only
        // come from the file.
        FileUserDefaults store(path);
        for (const auto& [k, v] : values) store.set(k, v);
    }

    FileUserDefaults reread(path);
    for (const auto& [k, v] : values) {
        auto got = reread.get(k);
        ASSERT_TRUE(got.has_value()) << k;
        EXPECT_EQ(*got, v) << k;
    }
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Only the owner may read or write the settings, whatever the umask of the process would have
    // allowed others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileUserDefaults, AbsentIsDistinctFromPresentWithAnotherType) {
    test::TempDir dir;
    FileUserDefaults store(dir.file("defaults.json"));
    store.setString("audio.inputDeviceID", "7");
    store.setDouble("ratio", 2.0);

    EXPECT_EQ(store.typeOf("missing"), DefaultsType::Absent);
    EXPECT_FALSE(store.getInt("missing").has_value());
    EXPECT_EQ(store.typeOf("audio.inputDeviceID"), DefaultsType::String);
    EXPECT_FALSE(store.getInt("audio.inputDeviceID").has_value());
    EXPECT_TRUE(store.has("audio.inputDeviceID"));
    EXPECT_FALSE(store.getInt("ratio").has_value());  // a float is not an integer
    EXPECT_EQ(store.getDouble("ratio"), 2.0);
}

TEST(FileUserDefaults, SeesWritesOfAnotherProcessAndRemoves) {
    test::TempDir dir;
    std::string path = dir.file("defaults.json");
    FileUserDefaults program(path), ctl(path);
    // Reading before the other store writes matters: a store that kept this first, empty view
    // would miss the change below.
    EXPECT_FALSE(program.getBool("forceClipboardPaste").has_value());

    ctl.setBool("forceClipboardPaste", true);
    EXPECT_EQ(program.getBool("forceClipboardPaste"), true);
    program.remove("forceClipboardPaste");
    EXPECT_FALSE(ctl.has("forceClipboardPaste"));
}

TEST(FileUserDefaults, DamagedFileIsMovedAsideOnceAndStoreStartsEmpty) {
    test::TempDir dir;
    std::string path = dir.file("defaults.json");
    const std::string damaged = "{\"a\": {\"type\": \"bool\", \"value\": tru";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // store looks at it.
    std::ofstream(path) << damaged;
    std::vector<std::string> logged;

    FileUserDefaults store(path, [&](const std::string& m) { logged.push_back(m); });
    EXPECT_TRUE(store.keys().empty());
    // This write puts a good file at the path. The copy set aside must still hold the damaged text
    // afterwards, and the single log line shows that the move happened once.
    store.setBool("ok", true);

    std::ifstream aside(path + ".corrupt");
    std::stringstream kept;
    kept << aside.rdbuf();
    EXPECT_EQ(kept.str(), damaged);
    EXPECT_EQ(logged.size(), 1u);
    EXPECT_EQ(FileUserDefaults(path).getBool("ok"), true);
}

TEST(FileUserDefaults, RejectsValuesThatDoNotMatchTheirType) {
    // In turn: a fraction under "integer", text that is no valid "data", a bare number in place of
    // the type and value pair, an array at the top, and 2^64 - 1, which is above INT64_MAX and
    // must not wrap to -1.
    for (const char* text :
         {R"({"k": {"type": "integer", "value": 1.5}})", R"({"k": {"type": "data", "value": "abc"}})", R"({"k": 3})",
          R"([1, 2])", R"({"k": {"type": "integer", "value": 18446744073709551615}})"}) {
        EXPECT_FALSE(defaults_json::decode(text).has_value()) << text;
    }
}

// Another process holding the settings lock (a stuck tool, `flock … sleep`) delays a write
// briefly, never without end: the write goes on without the lock, and says so.
TEST(FileUserDefaults, AWriteDoesNotWaitForeverForAnotherProcesssLock) {
    test::TempDir dir;
    const std::string path = dir.file("defaults.json");
    std::vector<std::string> logged;
    FileUserDefaults defaults(path, [&logged](const std::string& line) { logged.push_back(line); });
    // The first write leaves the lock file behind; the open below has no O_CREAT and relies on it.
    defaults.setString("before", "x");
    const int holder = ::open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // flock locks belong to the open file description, so this separate open conflicts with the
    // store's own, just as another process would.
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    defaults.setString("language", "de");
    ::close(holder);

    EXPECT_EQ(FileUserDefaults(path).getString("language"), "de");
    // Exactly one line: the write before the lock was taken had nothing to report.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0], "UserDefaults: another process holds " + path + ".lock \xE2\x80\x94 writing without it");
}

// The temporary file of a write is created afresh: a symbolic link planted under its name
// is not followed, so its target is never overwritten.
TEST(FileUserDefaults, APlantedLinkAtTheTemporaryNameIsNotFollowed) {
    test::TempDir dir;
    const std::string path = dir.file("defaults.json");
    const std::string victim = dir.file("victim");
    std::ofstream(victim) << "precious";
    // The temporary name ends in the process id. Store and test share one process, so getpid()
    // here gives the very name the write will want.
    ASSERT_EQ(::symlink(victim.c_str(), (path + ".tmp." + std::to_string(::getpid())).c_str()), 0);

    FileUserDefaults defaults(path);
    defaults.setString("language", "de");

    std::ifstream in(victim);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), "precious");
    EXPECT_EQ(FileUserDefaults(path).getString("language"), "de");
}

}  // namespace
}  // namespace parlovo
