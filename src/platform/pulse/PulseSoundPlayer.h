#pragma once
// SoundPlayer through the PulseAudio client API (also served by PipeWire): each play() reads
// a WAV file, opens a playback stream with the "event" role and returns as soon as the
// stream is set up; the sound plays on the client library's own thread and the stream is
// released when it has drained. Sounds overlap like a desktop's event sounds.
// A missing or unreadable file, or no sound server, plays nothing and says so in the result.
// play() is safe from any thread and never waits for playback.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/SoundPlayer.h"

namespace parlovo {

// Decoded header of a WAV file whose samples are sent to the server unchanged.
struct WavAudio {
    enum class Format { U8, S16LE, S24LE, S32LE, Float32LE };
    Format format = Format::S16LE;
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
    std::vector<std::uint8_t> samples;  // whole frames only
};

// Parses RIFF/WAVE with PCM (8, 16, 24, 32 bits), IEEE float (32 bits) or their extensible
// forms; 1 to 8 channels, 1 Hz to 384 kHz. nullopt for anything else or a damaged file.
std::optional<WavAudio> parseWav(const std::vector<std::uint8_t>& file);

class PulseSoundPlayer : public SoundPlayer {
public:
    struct Options {
        std::string sinkName;  // empty: the server's default output
        std::string applicationName = "Parlovo";
    };
    PulseSoundPlayer();
    explicit PulseSoundPlayer(Options options);
    ~PulseSoundPlayer() override;

    PlayOutcome play(const std::string& path) override;

    // Whether a sound server answers (connecting if not yet connected). Blocks briefly.
    bool isAvailable();

    static constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace parlovo
