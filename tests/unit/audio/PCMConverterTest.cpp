/*
 * Checks the conversion of interleaved float audio at the device's rate into 16 kHz mono 16-bit
 * samples. The small cases pin down exact values: capacity, rounding, clipping, channel mixing and
 * rejected formats. The longer ones feed one converter buffer after buffer, since it keeps filter
 * state between calls, and measure timing, level and the suppression of tones that 16 kHz cannot
 * carry. Input lengths are given to convert() in frames, not in floats.
 */
#include "audio/PCMConverter.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace parlovo {
namespace {

// Undoes the byte order of a chunk, low byte first, so that expectations can be written as sample
// values.
std::vector<std::int16_t> samplesOf(const PCMChunk& chunk) {
    std::vector<std::int16_t> s(chunk.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(chunk[2 * i] | (chunk[2 * i + 1] << 8)));
    return s;
}

// A sine of `hz` at `rate`, `channels` identical channels, amplitude `amp`.
std::vector<float> sine(double hz, double rate, std::size_t frames, std::uint32_t channels, float amp,
                        std::size_t offset = 0) {
    std::vector<float> out(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        // The offset is the number of frames already produced. It keeps the phase running across
        // buffers; without it each buffer would start at zero again and the jumps would add other
        // frequencies.
        const float v = amp * static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i + offset) / rate));
        for (std::uint32_t c = 0; c < channels; ++c) out[i * channels + c] = v;
    }
    return out;
}

// Skips the first `from` samples, where the filter is still settling, and scales so that full
// scale is 1. The input must be longer than `from`, as the sum is divided by the difference.
double rms(const std::vector<std::int16_t>& s, std::size_t from) {
    double sum = 0;
    for (std::size_t i = from; i < s.size(); ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(s.size() - from)) / 32768.0;
}

TEST(PCMConverter, OutputCapacityTruncatesTheRatioTimesTheFrames) {
    struct Case {
        double rate;
        std::uint64_t frames;
        std::uint32_t capacity;
    };
    // For 48000 Hz and 1024 frames, 1024 * 16000 / 48000 = 341.33 becomes 341. Zero and negative
    // rates give 0 instead of a meaningless ratio.
    for (const Case& c : std::vector<Case>{{44100, 441, 160},
                                           {48000, 1024, 341},
                                           {16000, 1024, 1024},
                                           {8000, 512, 1024},
                                           {48000, 2, 0},
                                           {0, 1024, 0},
                                           {-48000, 1024, 0}})
        EXPECT_EQ(PCMConverter::outputCapacity(c.rate, c.frames), c.capacity) << c.rate << " Hz x " << c.frames;
}

TEST(PCMConverter, FloatToPCM16RoundsClipsAndWritesLittleEndian) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Scaling by 32768 puts 1.0 one above the largest 16-bit value, so it clips to 32767 while
    // -1.0 fits as -32768. The value 1.4 / 32768 rounds to 1, and NaN, which has no integer value,
    // becomes silence.
    const std::vector<float> in = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 2.0f, -2.0f, 1.4f / 32768, nan};
    const PCMChunk out = floatToPCM16(in.data(), in.size());
    EXPECT_EQ(samplesOf(out), (std::vector<std::int16_t>{0, 16384, -16384, 32767, -32768, 32767, -32768, 1, 0}));
    EXPECT_EQ(out[2], 0x00);  // 16384 = 0x4000, low byte first
    EXPECT_EQ(out[3], 0x40);
}

TEST(PCMConverter, SixteenKilohertzMonoPassesBitExact) {
    auto converter = PCMConverter::create(16000, 1);
    std::vector<float> in;
    // Every 16-bit value divided by 32768 is exact in a float, so equality can be demanded here,
    // both extremes included.
    for (int v : {0, 1, -1, 12345, -32768, 32767}) in.push_back(float(v) / 32768.0f);

    EXPECT_EQ(samplesOf(converter->convert(in.data(), in.size())),
              (std::vector<std::int16_t>{0, 1, -1, 12345, -32768, 32767}));
}

TEST(PCMConverter, StereoIsTheAverageOfItsChannels) {
    auto converter = PCMConverter::create(16000, 2);
    const std::vector<float> in = {0.5f, -0.5f, 0.25f, 0.25f, 1.0f, 0.0f};

    // Six floats are three stereo frames: (0.5 - 0.5) / 2 = 0, then 0.25 and 0.5, which scale to
    // 8192 and 16384.
    EXPECT_EQ(samplesOf(converter->convert(in.data(), 3)), (std::vector<std::int16_t>{0, 8192, 16384}));
}

TEST(PCMConverter, RejectsFormatsItCannotConvert) {
    // Callers must check for null: a zero or NaN rate, or no channels, creates no converter.
    EXPECT_EQ(PCMConverter::create(0, 2), nullptr);
    EXPECT_EQ(PCMConverter::create(48000, 0), nullptr);
    EXPECT_EQ(PCMConverter::create(std::nan(""), 1), nullptr);
}

// Over many buffers of native audio the output keeps pace with the input: it trails only by
// the filter's fixed delay (no backlog builds up, nothing is dropped), every chunk stays near
// the buffer's share, and a 1 kHz tone keeps its level.
TEST(PCMConverter, KeepsPaceAndLevelAcrossRates) {
    struct Case {
        double rate;
        std::uint32_t channels;
        std::size_t frames;
    };
    for (const Case& c : std::vector<Case>{
             {48000, 2, 1024}, {44100, 2, 1024}, {44100, 1, 441}, {96000, 2, 2048}, {22050, 1, 512}, {8000, 1, 256}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz");
        auto converter = PCMConverter::create(c.rate, c.channels);
        ASSERT_NE(converter, nullptr);
        const std::size_t buffers = 200;
        std::vector<std::int16_t> all;
        std::size_t largest = 0;
        double trailingHalfway = 0;
        for (std::size_t b = 0; b < buffers; ++b) {
            auto in = sine(1000, c.rate, c.frames, c.channels, 0.5f, b * c.frames);
            auto out = samplesOf(converter->convert(in.data(), c.frames));
            largest = std::max(largest, out.size());
            all.insert(all.end(), out.begin(), out.end());
            // The lag is also taken at the halfway point. A fixed delay is the same there and at
            // the end, whereas a slow drift would pass the 160-sample limit for a while but show
            // up as a difference.
            if (b + 1 == buffers / 2)
                trailingHalfway = 16000.0 / c.rate * double(c.frames * (b + 1)) - double(all.size());
        }
        const double trailing = 16000.0 / c.rate * double(c.frames * buffers) - double(all.size());
        EXPECT_GE(trailing, 0);
        EXPECT_LE(trailing, 160);  // 10 ms: the filter's delay
        EXPECT_NEAR(trailing, trailingHalfway, 1.0);
        // The exact share is often fractional, such as 341.33 samples, so some buffers yield one
        // sample more than the truncated capacity.
        EXPECT_LE(largest, PCMConverter::outputCapacity(c.rate, c.frames) + 1);
        // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354.
        EXPECT_NEAR(rms(all, 1000), 0.5 / std::sqrt(2.0), 0.005);
    }
}

TEST(PCMConverter, TonesAboveEightKilohertzDoNotFoldBack) {
    auto converter = PCMConverter::create(48000, 1);
    std::vector<std::int16_t> all;
    for (std::size_t b = 0; b < 100; ++b) {
        // Sampled at 16 kHz without a filter, a 12 kHz tone would appear at 16 - 12 = 4 kHz, which
        // is audible within speech.
        auto in = sine(12000, 48000, 1024, 1, 0.9f, b * 1024);
        auto out = samplesOf(converter->convert(in.data(), 1024));
        all.insert(all.end(), out.begin(), out.end());
    }
    // Compares what is left with the RMS of the input tone, in decibels. The tiny added constant
    // keeps the logarithm finite if the output is entirely zero.
    EXPECT_LT(20 * std::log10(rms(all, 1000) / (0.9 / std::sqrt(2.0)) + 1e-12), -70.0);
}

}  // namespace
}  // namespace parlovo
