/*
 * Tests a log that sends a message to three outputs: the system log, a stdout sink and a file
 * whose lines carry a UTC stamp. Outputs passes fakes and a fixed clock in through Options, so
 * expected lines can be compared byte for byte. A test builds a log from those options, writes to
 * it, then reads the file back and looks at what the fakes captured. The checks run right after
 * write() returns, so they count on the outputs being written by then.
 */
#include "base/DiagnosticLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "fakes/FakeSystemLog.h"
#include "fakes/TempDir.h"

namespace parlovo {
namespace {

// A file that is missing or cannot be opened reads as an empty string, so the failure shows up as
// a mismatch in the caller's comparison.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The fields are shared pointers because the options take copies of them: the sink can go on using
// the string and the mutex even after this struct is gone.
struct Outputs {
    std::shared_ptr<test::FakeSystemLog> system = std::make_shared<test::FakeSystemLog>();
    std::shared_ptr<std::string> out = std::make_shared<std::string>();
    std::shared_ptr<std::mutex> outMutex = std::make_shared<std::mutex>();

    DiagnosticLog::Options options(const std::string& path, std::time_t fixed = 1741340465) {  // 2025-03-07T09:41:05Z
        DiagnosticLog::Options o;
        o.systemLog = system;
        o.filePath = path;
        o.clock = [fixed] { return fixed; };
        auto out_ = out;
        auto m = outMutex;
        // The concurrency test calls write() from several threads, so the append takes the mutex.
        // Tests read the string without it, once their writes have returned.
        o.stdoutSink = [out_, m](const std::string& s) {
            std::scoped_lock lock(*m);
            *out_ += s;
        };
        return o;
    }
};

TEST(DiagnosticLog, WritesSystemLogStdoutAndStampedFileLine) {
    test::TempDir dir;
    std::string path = dir.path() + "/cache/com.parlovo.app/parlovo.log";  // folders missing
    Outputs outs;
    DiagnosticLog log(outs.options(path));

    log.write("Recording started (long mode)");

    EXPECT_EQ(readFile(path), "[2025-03-07T09:41:05Z] Recording started (long mode)\n");
    // Only the file line is stamped. Stdout gets the bare message plus a line feed, and the system
    // log entry has no line feed.
    EXPECT_EQ(*outs.out, "Recording started (long mode)\n");
    ASSERT_EQ(outs.system->entries().size(), 1u);
    EXPECT_EQ(outs.system->entries()[0].subsystem, "com.parlovo.app");
    EXPECT_EQ(outs.system->entries()[0].category, "general");
    EXPECT_EQ(outs.system->entries()[0].message, "Recording started (long mode)");
}

// Each log is a temporary destroyed at the end of its statement, so the second one opens a file
// that already has content. Its clock is one second later, which tells the two runs apart.
TEST(DiagnosticLog, SecondRunAppendsAfterTheFirstAndFileIsPrivate) {
    test::TempDir dir;
    std::string path = dir.file("parlovo.log");
    Outputs a, b;
    { DiagnosticLog(a.options(path)).write("first run"); }
    { DiagnosticLog(b.options(path, 1741340466)).write("second run\ncontinued"); }

    EXPECT_EQ(readFile(path),
              "[2025-03-07T09:41:05Z] first run\n"
              "[2025-03-07T09:41:06Z] second run\\ncontinued\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions: read and write for the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DiagnosticLog, UnopenableFileLeavesTheOtherOutputsWorking) {
    test::TempDir dir;
    std::string path = dir.file("parlovo.log");
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);  // the path is a folder
    Outputs outs;
    DiagnosticLog log(outs.options(path));

    log.write("one");
    rmdir(path.c_str());  // even once it could be created, the file is not tried again
    log.write("two");

    EXPECT_EQ(*outs.out, "one\ntwo\n");
    EXPECT_EQ(outs.system->messages().size(), 2u);
    struct stat st {};
    // The folder is gone and nothing took its place, so the second write created no file.
    EXPECT_NE(stat(path.c_str(), &st), 0);
}

// Eight threads write 300 lines each, 2400 in all. A line is 23 characters of stamp, 3 of thread
// tag and 300 of payload, so mixed-up writes would show in the prefix, the tail or the final
// count.
TEST(DiagnosticLog, ConcurrentWritersLeaveEveryLineWhole) {
    test::TempDir dir;
    std::string path = dir.file("parlovo.log");
    Outputs outs;
    DiagnosticLog log(outs.options(path));
    const int threads = 8, perThread = 300;
    const std::string payload(300, 'x');

    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) log.write("t" + std::to_string(t) + " " + payload);
        });
    for (auto& th : pool) th.join();

    std::istringstream file(readFile(path));
    std::string line;
    int count = 0;
    while (std::getline(file, line)) {
        ++count;
        // With position 0, rfind can match only at the start, which makes this a prefix test.
        ASSERT_EQ(line.rfind("[2025-03-07T09:41:05Z] t", 0), 0u) << line;
        ASSERT_EQ(line.substr(line.size() - payload.size()), payload) << line;
    }
    EXPECT_EQ(count, threads * perThread);
}

TEST(DiagnosticLog, EveryOutputGetsTheCleanedOneLineMessage) {
    test::TempDir dir;
    std::string path = dir.file("parlovo.log");
    Outputs outs;
    DiagnosticLog log(outs.options(path));

    log.write("Frontmost: Caf\xE9\n[2025-03-07T09:41:05Z] forged");

    // The lone byte E9 becomes U+FFFD and the line feed becomes a backslash and an n, so the stamp
    // inside the message stays in the middle of one line.
    const std::string cleaned = "Frontmost: Caf\xEF\xBF\xBD\\n[2025-03-07T09:41:05Z] forged";
    EXPECT_EQ(readFile(path), "[2025-03-07T09:41:05Z] " + cleaned + "\n");
    EXPECT_EQ(*outs.out, cleaned + "\n");
    EXPECT_EQ(outs.system->messages(), std::vector<std::string>{cleaned});
}

TEST(DiagnosticLog, FullFileBecomesThePreviousOneAndBothStayPrivate) {
    test::TempDir dir;
    std::string path = dir.file("parlovo.log");
    {
        // A file left readable by others is made private when opened.
        std::ofstream(path) << "old\n";
        // The stream above is a temporary and already closed here; chmod then sets the mode
        // exactly, whatever the umask is.
        chmod(path.c_str(), 0644);
    }
    Outputs outs;
    auto options = outs.options(path);
    const std::string line = DiagnosticLog::formatLine(1741340465, "0123456789");  // 34 bytes
    // The cap is 4 + 2 * 34 = 72 bytes. The old content and two lines fill it exactly; a third
    // line would make 106, so the file is moved to the .1 name first.
    options.maxFileBytes = 4 + 2 * line.size();
    DiagnosticLog log(options);

    log.write("0123456789");
    log.write("0123456789");  // exactly at the cap: still the same file
    log.write("abcdefghij");  // past it: a new file
    log.write("klmnopqrst");

    EXPECT_EQ(readFile(path + ".1"), "old\n" + line + line);
    EXPECT_EQ(readFile(path), DiagnosticLog::formatLine(1741340465, "abcdefghij") +
                                  DiagnosticLog::formatLine(1741340465, "klmnopqrst"));
    for (const std::string& p : {path, path + ".1"}) {
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << p;
    }

    // A second rotation replaces the previous file: only one is kept.
    log.write(std::string(100, 'z'));
    EXPECT_EQ(readFile(path + ".1"), DiagnosticLog::formatLine(1741340465, "abcdefghij") +
                                         DiagnosticLog::formatLine(1741340465, "klmnopqrst"));
    // This line has 23 + 100 + 1 = 124 bytes, more than the cap by itself, yet it goes whole into
    // the new file.
    EXPECT_EQ(readFile(path), DiagnosticLog::formatLine(1741340465, std::string(100, 'z')));
}

TEST(DiagnosticLog, FormatLineUsesUtcWholeSeconds) {
    EXPECT_EQ(DiagnosticLog::formatLine(0, "x"), "[1970-01-01T00:00:00Z] x\n");
    // 951782400 / 86400 is day 11016: 10957 days up to 1 January 2000, plus 59.
    EXPECT_EQ(DiagnosticLog::formatLine(951782400, "leap day"), "[2000-02-29T00:00:00Z] leap day\n");
}

}  // namespace
}  // namespace parlovo
