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

struct Run {
    int status;
    std::string out;
};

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
    for (std::size_t i = 0; i < samples * channels; ++i) u16(o, static_cast<std::uint16_t>(i * 7));
}

class TranscribeCommand : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "recognition_transcribe_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
    void SetUp() override {
        if (!std::getenv("PARLOVO_TEST_ENV")) GTEST_SKIP() << "needs scripts/test-env";
    }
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
    script.afterAudioBytes = {{3200, {PeerAction::result("we use open ai daily.It works", true)}}};
    script.onFinalize = {PeerAction::result("Done.", true, true)};
    test::RecognitionPeer peer({script});
    FileUserDefaults defaults(dir.file("config") + "/com.parlovo.app/defaults.json");
    defaults.setBytes(CustomDictionary::defaultsKey, *CustomDictionary::encode({{"open ai", "OpenAI"}}));
    writeWav(dir.file("speech.wav"), 16000, 1, 16000);

    std::ofstream(dir.file("token.txt")) << "secret\n";

    auto result = run(command(peer.url(), dir.file("speech.wav") + " --token-stdin --fast <" + dir.file("token.txt")));

    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "we use OpenAI daily. It works Done.\n");
    ASSERT_EQ(peer.connections().size(), 1u);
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
        test::RecognitionPeer peer({script});

        auto result = run(c.prefix + command(peer.url(), dir.file("speech.wav") + c.args + " --fast"));
        std::ifstream err(dir.file("stderr.txt"));
        std::string message((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());

        EXPECT_EQ(result.status, 0) << c.args << message;
        ASSERT_EQ(peer.connections().size(), 1u) << c.args;
        EXPECT_EQ(peer.connections()[0].headers["authorization"], "Bearer s3cret") << c.args;
        EXPECT_EQ(message.find("warning: --token shows the token") != std::string::npos, c.warns) << message;
        EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
    }
}

TEST_F(TranscribeCommand, RejectsAudioInAnotherFormatNamingIt) {
    writeWav(dir.file("stereo.wav"), 44100, 2, 100);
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

    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace parlovo
