/*
 * Checks the WAV reader against files assembled in memory, then the player's outcomes when it
 * cannot play. Small helpers write little-endian numbers and tags, wrap them into chunks and join
 * the chunks into a RIFF file, so that each case can bend one detail. The player reads the file
 * before it contacts a sound server, and the two player tests rely on that order to tell a bad
 * file from a missing server.
 */
#include "platform/pulse/PulseSoundPlayer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace parlovo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Byte by byte: g++ 12 misreads range inserts into an empty vector as overflows.
void put16(Bytes& b, unsigned v) {
    // Low byte first, as RIFF wants it: 44100 is 0xAC44 and becomes 44 AC.
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putTag(Bytes& b, const char* tag) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(tag[i]));
}

// Byte rate and frame size are derived, not passed in: two channels of 32 bits at 48000 give 8
// bytes a frame and 384000 bytes a second. The division drops odd bits, so the 12-bit case claims
// one byte per sample.
Bytes fmtChunk(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits, bool extensible = false) {
    Bytes c;
    putTag(c, "fmt ");
    // The extensible form adds 24 bytes to the basic 16: a 2-byte length field and the 22 bytes it
    // announces, which are 2 for the valid bits, 4 for the channel mask and 16 for the GUID.
    put32(c, extensible ? 40 : 16);
    put16(c, extensible ? 0xFFFE : tag);
    put16(c, channels);
    put32(c, rate);
    put32(c, rate * channels * (bits / 8));
    put16(c, channels * (bits / 8));
    put16(c, bits);
    if (extensible) {
        put16(c, 22);
        put16(c, bits);
        put32(c, 0);
        put16(c, tag);  // sub-format GUID: the tag, then the fixed tail
        const std::uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        c.insert(c.end(), std::begin(tail), std::end(tail));
    }
    return c;
}

// The declared size is separate from the body so that a case can state a wrong one. No pad byte is
// added after an odd body; a case that needs it passes Bytes{0} as the next piece.
Bytes chunk(const char* tag, const Bytes& body, std::uint32_t declared) {
    Bytes c;
    putTag(c, tag);
    put32(c, declared);
    c.insert(c.end(), body.begin(), body.end());
    return c;
}
Bytes chunk(const char* tag, const Bytes& body) { return chunk(tag, body, static_cast<std::uint32_t>(body.size())); }

Bytes riff(std::initializer_list<Bytes> chunks) {
    Bytes b;
    putTag(b, "RIFF");
    // The overall size stays 0 in these files, so a reader that trusted it would find no chunks.
    put32(b, 0);
    putTag(b, "WAVE");
    for (const auto& c : chunks) b.insert(b.end(), c.begin(), c.end());
    return b;
}

Bytes bytesOf(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}

TEST(WavReader, ReadsSupportedFilesAndRefusesTheRest) {
    struct Case {
        const char* name;
        Bytes file;
        // nullopt means the file must be refused; the fields below are then not looked at.
        std::optional<WavAudio::Format> format;
        unsigned channels = 0;
        std::uint32_t rate = 0;
        std::size_t sampleBytes = 0;
    };
    // An overlong size is tolerated for "data" only: 0xFFFFFFFF over 10 bytes yields those 10,
    // while a LIST chunk claiming 1000 bytes is refused. Samples are cut to whole frames: 10 bytes
    // of 16-bit stereo at 4 bytes a frame leave 8, and 3 bytes leave none, which is an error.
    const Case cases[] = {
        {"16-bit mono", riff({fmtChunk(1, 1, 44100, 16), chunk("data", bytesOf(200))}), WavAudio::Format::S16LE, 1,
         44100, 200},
        {"8-bit", riff({fmtChunk(1, 1, 8000, 8), chunk("data", bytesOf(7))}), WavAudio::Format::U8, 1, 8000, 7},
        {"float stereo", riff({fmtChunk(3, 2, 48000, 32), chunk("data", bytesOf(64))}), WavAudio::Format::Float32LE, 2,
         48000, 64},
        {"extensible 24-bit", riff({fmtChunk(1, 2, 96000, 24, true), chunk("data", bytesOf(60))}),
         WavAudio::Format::S24LE, 2, 96000, 60},
        {"odd chunk before fmt is skipped with its pad byte",
         riff({chunk("LIST", bytesOf(3)), Bytes{0}, fmtChunk(1, 1, 16000, 16), chunk("data", bytesOf(4))}),
         WavAudio::Format::S16LE, 1, 16000, 4},
        {"size left unset by a streaming writer",
         riff({fmtChunk(1, 1, 16000, 16), chunk("data", bytesOf(10), 0xFFFFFFFF)}), WavAudio::Format::S16LE, 1, 16000,
         10},
        {"partial last frame dropped", riff({fmtChunk(1, 2, 16000, 16), chunk("data", bytesOf(10))}),
         WavAudio::Format::S16LE, 2, 16000, 8},
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, std::nullopt},
        {"empty file", Bytes{}, std::nullopt},
        {"data before fmt", riff({chunk("data", bytesOf(4)), fmtChunk(1, 1, 16000, 16)}), std::nullopt},
        {"no data", riff({fmtChunk(1, 1, 16000, 16)}), std::nullopt},
        {"12-bit", riff({fmtChunk(1, 1, 16000, 12), chunk("data", bytesOf(4))}), std::nullopt},
        {"no channels", riff({fmtChunk(1, 0, 16000, 16), chunk("data", bytesOf(4))}), std::nullopt},
        {"rate 0", riff({fmtChunk(1, 1, 0, 16), chunk("data", bytesOf(4))}), std::nullopt},
        {"less than one frame", riff({fmtChunk(1, 2, 16000, 16), chunk("data", bytesOf(3))}), std::nullopt},
        {"fmt cut short", riff({chunk("fmt ", bytesOf(8))}), std::nullopt},
        {"chunk larger than the file", riff({chunk("LIST", bytesOf(2), 1000), fmtChunk(1, 1, 16000, 16)}),
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto wav = parseWav(c.file);
        // An assertion, not an expectation: past this point both optionals are set or both are
        // empty, so the dereferences below hold.
        ASSERT_EQ(wav.has_value(), c.format.has_value()) << c.name;
        if (!wav) continue;
        EXPECT_EQ(wav->format, *c.format) << c.name;
        EXPECT_EQ(wav->channels, c.channels) << c.name;
        EXPECT_EQ(wav->rate, c.rate) << c.name;
        EXPECT_EQ(wav->samples.size(), c.sampleBytes) << c.name;
    }
}

TEST(WavReader, ReadsTheShippedSounds) {
    for (const char* name : {"start.wav", "stop.wav"}) {
        std::ifstream in(std::string(PARLOVO_SOUNDS_DIR) + "/" + name, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration. A file that
        // cannot be opened gives no bytes, which parseWav refuses, so a missing sound fails the
        // test too.
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

        const auto wav = parseWav(file);

        ASSERT_TRUE(wav) << name;
        EXPECT_EQ(wav->format, WavAudio::Format::S16LE) << name;
        EXPECT_EQ(wav->channels, 1) << name;
        EXPECT_EQ(wav->rate, 44100u) << name;
        // 50 ms of 16-bit mono at 44100 Hz is 2205 samples, or 4410 bytes.
        EXPECT_GT(wav->samples.size(), 4410u) << name;  // at least 50 ms
    }
}

TEST(PulseSoundPlayer, AnUnusableFileIsReportedBeforeAnyServerIsAsked) {
    PulseSoundPlayer player;

    EXPECT_EQ(player.play("/nonexistent/sound.wav"), PlayOutcome::FileUnusable);
    // Not a WAV file where it exists, and unreadable where it does not; both give the same
    // outcome.
    EXPECT_EQ(player.play("/etc/hostname"), PlayOutcome::FileUnusable);
}

TEST(PulseSoundPlayer, WithoutASoundServerNothingPlays) {
    const char* previous = std::getenv("PULSE_SERVER");
    // Copied because setenv may invalidate the pointer from getenv. The pointer itself is later
    // only compared with null, which tells an unset variable from an empty one.
    const std::string saved = previous ? previous : "";
    // Points at a socket that does not exist, so that a server running on the test machine is not
    // found. It has to be set before the player is created.
    setenv("PULSE_SERVER", "unix:/nonexistent/parlovo-test/native", 1);
    PlayOutcome outcome;
    bool available;
    {
        // The player is gone before the variable is restored, so it cannot pick up the real
        // server.
        PulseSoundPlayer player;
        outcome = player.play(std::string(PARLOVO_SOUNDS_DIR) + "/start.wav");
        available = player.isAvailable();
    }
    if (previous)
        setenv("PULSE_SERVER", saved.c_str(), 1);
    else
        unsetenv("PULSE_SERVER");

    EXPECT_EQ(outcome, PlayOutcome::NoSoundServer);
    EXPECT_FALSE(available);
}

}  // namespace
}  // namespace parlovo
