// parlovoctl transcribe against the test peer: the printed transcript is the peer's
// scripted results with the dictionary and the punctuation repair applied.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <QCoreApplication>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "RecognitionPeer.h"
#include "fakes/TempDir.h"
#include "platform/desktop/FileUserDefaults.h"
#include "recognition/CustomDictionary.h"

namespace parlovo {
namespace {

using test::PeerAction;
using test::PeerScript;

// The outcome of one shell command: its exit status, or -1 if it could not be started or did not
// exit by itself, and what it wrote to standard output.
struct Run {
    int status;
    std::string out;
};

// Runs the command through the shell and waits for it to end. Only standard output is captured;
// command() sends standard error to a file, which tests read separately.
Run run(const std::string& command) {
    Run result{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) result.out.append(buffer.data(), n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Writes a 16-bit PCM file. WAV numbers are little-endian, so the helpers put the lowest byte
// first whatever the machine's own order is.
void writeWav(const std::string& path, std::uint32_t rate, std::uint16_t channels, std::size_t samples) {
    auto u32 = [](std::ofstream& o, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) o.put(static_cast<char>(v >> (8 * i)));
    };
    auto u16 = [](std::ofstream& o, std::uint16_t v) {
        o.put(static_cast<char>(v));
        o.put(static_cast<char>(v >> 8));
    };
    std::ofstream o(path, std::ios::binary);
    std::uint32_t dataBytes = static_cast<std::uint32_t>(samples * channels * 2);
    o.write("RIFF", 4);
    // The RIFF size counts everything after itself: 4 bytes of "WAVE", 24 of format chunk and 8 of
    // data header, then the samples. 16000 mono samples are 32000 bytes, so 32036 is written.
    u32(o, 36 + dataBytes);
    o.write("WAVEfmt ", 8);
    u32(o, 16);
    u16(o, 1);
    u16(o, channels);
    u32(o, rate);
    u32(o, rate * channels * 2);
    u16(o, static_cast<std::uint16_t>(channels * 2));
    u16(o, 16);
    o.write("data", 4);
    u32(o, dataBytes);
    // A ramp that wraps at 16 bits and repeats only after 65536 values, so audio sent from a wrong
    // offset does not compare equal.
    for (std::size_t i = 0; i < samples * channels; ++i) u16(o, static_cast<std::uint16_t>(i * 7));
}

class TranscribeCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
        // both are static.
        static int argc = 1;
        static char name[] = "recognition_transcribe_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    void SetUp() override {
        if (!std::getenv("PARLOVO_TEST_ENV")) GTEST_SKIP() << "needs scripts/test-env";
    }
    // Writes the settings file that points at the peer, then builds the command line. It begins
    // with environment assignments, so a test can put further ones, or a pipe, in front. Standard
    // error goes to a file that each run overwrites.
    std::string command(const std::string& peerURL, const std::string& args) {
        std::ofstream(dir.file("settings.json")) << R"({"relayURL":")" << peerURL << R"("})";
        return "PARLOVO_SETTINGS=" + dir.file("settings.json") + " XDG_CONFIG_HOME=" + dir.file("config") + " " +
               PARLOVOCTL + " transcribe " + args + " 2>" + dir.file("stderr.txt");
    }
    test::TempDir dir;
};

TEST_F(TranscribeCommand, PrintsTheAssembledTranscript) {
    PeerScript script;
    script.onOpen = {PeerAction::result("we use", false)};
    // 3200 bytes are 0.1 s of 16 kHz mono 16-bit audio. This final result replaces the interim "we
    // use", and the expected output shows both changes to its text: "open ai" becomes "OpenAI",
    // and a space follows "daily.".
    script.afterAudioBytes = {{3200, {PeerAction::result("we use open ai daily.It works", true)}}};
    script.onFinalize = {PeerAction::result("Done.", true, true)};
    test::RecognitionPeer peer({script});
    // Lies under the XDG_CONFIG_HOME that command() sets, so the dictionary is stored where the
    // started program is told to keep its configuration.
    FileUserDefaults defaults(dir.file("config") + "/com.parlovo.app/defaults.json");
    defaults.setBytes(CustomDictionary::defaultsKey, *CustomDictionary::encode({{"open ai", "OpenAI"}}));
    writeWav(dir.file("speech.wav"), 16000, 1, 16000);

    std::ofstream(dir.file("token.txt")) << "secret\n";

    auto result = run(command(peer.url(), dir.file("speech.wav") + " --token-stdin --fast <" + dir.file("token.txt")));

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "we use OpenAI daily. It works Done.\n");
    ASSERT_EQ(peer.connections().size(), 1u);
    // Looked up in lower case, as the peer stores header names. The token file ends with a line
    // feed, which must not reach the header.
    EXPECT_EQ(peer.connections()[0].headers["authorization"], "Bearer secret");
    std::string audio;
    for (const auto& b : peer.connections()[0].binaries()) audio += b;
    EXPECT_EQ(audio.size(), 32000u);
}

// The token reaches the service from standard input or the environment, never needing the
// command line; the old --token still works but warns.
TEST_F(TranscribeCommand, TakesTheTokenFromStandardInputTheEnvironmentOrWithAWarningTheCommandLine) {
    struct Case {
        std::string prefix, args;
        bool warns;
    };
    const Case cases[] = {
        {"printf ' s3cret\\n' | ", " --token-stdin", false},
        {"PARLOVO_TOKEN=s3cret ", "", false},
        {"PARLOVO_TOKEN=other ", " --token s3cret", true},
    };
    writeWav(dir.file("speech.wav"), 16000, 1, 1600);
    for (const auto& c : cases) {
        PeerScript script;
        script.onFinalize = {PeerAction::result("Done.", true, true)};
        // A new peer for each case, so its list of connections starts empty.
        test::RecognitionPeer peer({script});

        auto result = run(c.prefix + command(peer.url(), dir.file("speech.wav") + c.args + " --fast"));
        std::ifstream err(dir.file("stderr.txt"));
        std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());

        EXPECT_EQ(result.status, 0) << c.args << message;
        ASSERT_EQ(peer.connections().size(), 1u) << c.args;
        EXPECT_EQ(peer.connections()[0].headers["authorization"], "Bearer s3cret") << c.args;
        EXPECT_EQ(message.find("warning: --token shows the token") != std::string::npos, c.warns) << message;
        // The token must not appear in the messages, not even in the warning about it.
        EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
    }
}

// The exit status says whether the printed transcript is all the service had: a long file
// sent faster than real time is waited for while its results keep coming; a stream the
// service stopped answering or refused ends with a failure and a message, after what was
// recognised.
TEST_F(TranscribeCommand, WaitsWhileResultsKeepComingAndFailsWhenTheStreamWasCut) {
    struct Case {
        const char* name;
        PeerScript script;
        int status;
        std::string out;
        std::string message;  // in standard error
    };
    PeerScript slow;  // ten segments, one every 0.8 s after the stream's end (1.25 x real time)
    std::string all;
    // The optional list must exist before anything is added. An absent one would make the peer
    // close at once on CloseStream.
    slow.onCloseStream.emplace();
    for (int i = 0; i < 10; ++i) {
        const std::string segment = "Segment " + std::to_string(i + 1) + ".";
        slow.onCloseStream->push_back(PeerAction::wait(800));
        slow.onCloseStream->push_back(PeerAction::timedResult(segment, true, i, 1.0, true));
        all += (i ? " " : "") + segment;
    }
    slow.onCloseStream->push_back(PeerAction::metadata());
    slow.onCloseStream->push_back(PeerAction::close(1000));
    PeerScript silent;
    // The long wait keeps the connection open and silent after one result, so the program itself
    // has to give up. The wait ends with the socket and does not hold up the test for a minute.
    silent.onCloseStream =
        std::vector<PeerAction>{PeerAction::timedResult("Only this.", true, 0, 1, true), PeerAction::wait(60000)};
    PeerScript refused;
    // Only an interim result arrives before the close, and the case expects it to be printed even
    // though the status is 1.
    refused.afterAudioBytes = {{3200, {PeerAction::result("Hello", false), PeerAction::close(1008, "DATA-0000")}}};
    PeerScript withdrawn;
    // The empty final covers the same 0 to 0.5 s as the interim "Yeah.", so it takes that text
    // back and just the line end is printed.
    withdrawn.onFinalize = {PeerAction::timedResult("Yeah.", false, 0, 0.5),
                            PeerAction::timedResult("", true, 0, 0.5, false, true)};
    const Case cases[] = {
        {"answered slower than sent", slow, 0, all + "\n", ""},
        {"stopped answering", silent, 1, "Only this.\n", "stopped answering"},
        {"stream refused", refused, 1, "Hello\n", "connection to the recognition service was lost"},
        {"interim withdrawn by an empty final", withdrawn, 0, "\n", ""},
    };
    // Eight seconds of audio. The slow case also spends 10 x 0.8 = 8 s on its answers, all of it
    // after the stream's end.
    writeWav(dir.file("speech.wav"), 16000, 1, 16000 * 8);
    for (const auto& c : cases) {
        test::RecognitionPeer peer({c.script});

        auto result = run("PARLOVO_TOKEN=t " + command(peer.url(), dir.file("speech.wav") + " --fast"));
        std::ifstream err(dir.file("stderr.txt"));
        std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());

        EXPECT_EQ(result.status, c.status) << c.name << "\n" << message;
        EXPECT_EQ(result.out, c.out) << c.name << "\n" << message;
        if (!std::string(c.message).empty()) {
            EXPECT_NE(message.find(c.message), std::string::npos) << c.name << "\n" << message;
        }
    }
}

// Paced as a microphone, a stream the service drops mid-sentence (close 1001) goes on on a
// new connection, which gets the audio after the last final result again: no word is lost
// and the status is 0.
TEST_F(TranscribeCommand, AStreamTheServiceDropsGoesOnWithNoWordLost) {
    PeerScript first;
    // 9600 bytes are 0.3 s: the final result covers the first 0.2 s, and the interim the 0.1 s
    // after it, which is still unsettled when the connection closes.
    first.afterAudioBytes = {
        {9600,
         {PeerAction::timedResult("First part.", true, 0, 0.2, true),
          PeerAction::timedResult("and the second", false, 0.2, 0.1), PeerAction::close(1001, "going away")}}};
    PeerScript second;
    // Times count from the start of each connection's own stream, so what was 0.2 to 0.3 s on the
    // first connection is 0 to 0.1 s here.
    second.afterAudioBytes = {{3200, {PeerAction::timedResult("and the second", true, 0, 0.1)}}};
    second.onFinalize = {PeerAction::timedResult("Third part.", true, 0.1, 0.2, true, true)};
    test::RecognitionPeer peer({first, second});
    writeWav(dir.file("speech.wav"), 16000, 1, 16000);

    auto result = run("PARLOVO_TOKEN=t " + command(peer.url(), dir.file("speech.wav")));
    std::ifstream err(dir.file("stderr.txt"));
    std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());

    EXPECT_EQ(result.status, 0) << message;
    EXPECT_EQ(result.out, "First part. and the second Third part.\n") << message;
    ASSERT_EQ(peer.connections().size(), 2u);
    std::string sentFirst, sentSecond;
    for (const auto& b : peer.connections()[0].binaries()) sentFirst += b;
    for (const auto& b : peer.connections()[1].binaries()) sentSecond += b;
    // The second connection starts with the first one's audio after 0.2 s, and the whole
    // file arrives there from that point on.
    ASSERT_GE(sentFirst.size(), 6400u);
    // The final result ended at 0.2 s, which is 0.2 x 32000 = 6400 bytes, so the second connection
    // gets the remaining 25600 of 32000.
    EXPECT_EQ(sentSecond.size(), 32000u - 6400u);
    // What the first connection had received beyond byte 6400 must be what the second one begins
    // with. The size check above keeps the subtraction from wrapping and substr from throwing.
    EXPECT_EQ(sentSecond.substr(0, sentFirst.size() - 6400), sentFirst.substr(6400));
}

TEST_F(TranscribeCommand, RejectsAudioInAnotherFormatNamingIt) {
    writeWav(dir.file("stereo.wav"), 44100, 2, 100);
    // No peer is started here, as the file's format alone must end the run. Status 2 sets this
    // apart from the 1 of a stream that was cut.
    auto result = run(command("ws://127.0.0.1:9", dir.file("stereo.wav") + " --token t"));
    std::ifstream err(dir.file("stderr.txt"));
    std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());

    EXPECT_EQ(result.status, 2);
    EXPECT_NE(message.find("found 44100 Hz, 2 channels, 16-bit PCM"), std::string::npos) << message;
}

TEST_F(TranscribeCommand, FailsWhenTheServiceRefusesTheConnection) {
    PeerScript script;
    script.handshake = PeerScript::Handshake::Refuse401;
    test::RecognitionPeer peer({script});
    writeWav(dir.file("speech.wav"), 16000, 1, 1600);

    auto result = run(command(peer.url(), dir.file("speech.wav") + " --token bad --fast"));

    // Any failure status will do, but nothing may be printed as a transcript.
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace parlovo
