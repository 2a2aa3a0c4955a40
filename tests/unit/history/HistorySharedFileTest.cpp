// The program and parlovoctl work on the same history file: each change one of them makes
// must survive the other's next change.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "HistoryFixture.h"
#include "fakes/LogCapture.h"

namespace parlovo::test {
namespace {

// Two TranscriptHistory objects opened on one path stand in for the two processes. They share the
// fixture's keyring, clock and notification recorder, but each keeps its own list in memory.
class HistorySharedFileTest : public HistoryFixture {
protected:
    // Flattens each entry to its text plus a pin mark, so one vector comparison checks content,
    // order and pin state together. Timestamps are left out.
    static std::vector<std::string> texts(const TranscriptHistory& h) {
        std::vector<std::string> out;
        for (const auto& e : h.history()) out.push_back(e.text + (e.pinned ? " (pinned)" : ""));
        return out;
    }
};

TEST_F(HistorySharedFileTest, ChangesByTheOtherProcessAreNeverUndoneByTheNextChange) {
    const struct {
        const char* name;
        std::function<void(TranscriptHistory& tool, double oldest)> change;
        std::vector<std::string> expected;  // after the program's next dictation
    } cases[] = {
        {"clear", [](TranscriptHistory& tool, double) { tool.clearHistory(); }, {"dictated"}},
        {"delete", [](TranscriptHistory& tool, double oldest) { tool.deleteEntries(oldest); }, {"dictated", "second"}},
        {"pin",
         [](TranscriptHistory& tool, double oldest) { tool.togglePin(oldest); },
         {"dictated", "second", "first (pinned)"}},
        {"add",
         [](TranscriptHistory& tool, double) { tool.addTranscript("from the tool", Seconds{0}); },
         {"dictated", "from the tool", "second", "first"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.path() + "/data");
        auto program = open();
        program->addTranscript("first", Seconds{0});
        const double oldest = now;
        now += 10;
        program->addTranscript("second", Seconds{0});

        now += 10;
        auto tool = open();
        c.change(*tool, oldest);
        now += 10;
        program->addTranscript("dictated", Seconds{0});

        EXPECT_EQ(texts(*program), c.expected);
        EXPECT_EQ(plaintext(), encodeTranscriptEntries(program->history()));
        EXPECT_EQ(texts(*open()), c.expected);
    }
}

TEST_F(HistorySharedFileTest, ActionsByTimestampApplyToTheListOnDiskAndAWindowReloadAnnounces) {
    auto program = open();
    program->addTranscript("first", Seconds{0});
    now += 10;
    auto tool = open();
    tool->addTranscript("from the tool", Seconds{0});
    notifications->posted.clear();

    // The window opens: the tool's entry shows, announced once.
    program->reloadIfChanged();
    program->reloadIfChanged();
    EXPECT_EQ(texts(*program), (std::vector<std::string>{"from the tool", "first"}));
    EXPECT_EQ(notifications->posted.size(), 1u);

    // Pinning an entry only the tool had seen before a reload works on the fresh list.
    tool->addTranscript("second from the tool", Seconds{0});
    const double toolEntry = tool->history().front().timestamp;
    program->togglePin(toolEntry);
    EXPECT_EQ(texts(*open()), (std::vector<std::string>{"second from the tool (pinned)", "from the tool", "first"}));
}

TEST_F(HistorySharedFileTest, FileMadeUndecodableByAnotherProcessKeepsTheListAndIsSetAside) {
    auto program = open();
    program->addTranscript("mine", Seconds{0});
    writeFile(Bytes(64, 0xAB));

    now += 1;
    program->addTranscript("next", Seconds{0});

    EXPECT_EQ(texts(*program), (std::vector<std::string>{"next", "mine"}));
    EXPECT_EQ(plaintext(), encodeTranscriptEntries(program->history()));
    ASSERT_EQ(asideFiles().size(), 1u);
    EXPECT_EQ(readBytes(asideFiles()[0]), Bytes(64, 0xAB));
}

// Another process holding the history lock at a dictation's end (`flock history.enc.lock
// sleep 25`) delays the addition briefly, never without end: the main thread goes on without
// the lock, the transcript is kept, and the log says why.
TEST_F(HistorySharedFileTest, AnAdditionDoesNotWaitForeverForAnotherProcesssLock) {
    test::LogCapture log;
    auto program = open();
    program->addTranscript("first", Seconds{1});
    const int holder = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    program->addTranscript("while locked", Seconds{1});
    ::close(holder);

    EXPECT_EQ(texts(*open()), (std::vector<std::string>{"while locked", "first"}));
    EXPECT_TRUE(log.contains("History: another process holds the history lock \xE2\x80\x94 going on without it"));
}

}  // namespace
}  // namespace parlovo::test
