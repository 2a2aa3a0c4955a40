/*
 * Checks how a chunk of little-endian 16-bit samples becomes a row of 28 waveform levels between 0
 * and 1. Test chunks are built from sample values, passed to processAudioData and compared point
 * by point with a small tolerance. The samples are split into 28 equal segments, and each level
 * comes from the RMS of its segment after a noise floor is taken off.
 */
#include "audio/AudioLevelProcessorImpl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cmath>

namespace parlovo {
namespace {

// Going through an unsigned type keeps the shift and mask well defined for negative samples:
// -32767 is 0x8001 and is stored as 01 80.
PCMChunk chunkOf(const std::vector<std::int16_t>& samples) {
    PCMChunk c;
    for (auto s : samples) {
        c.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xff));
        c.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    }
    return c;
}

// Starts from 28 zeros and sets the given points, so a case names just the levels it expects to be
// non-zero.
WaveformRow row(std::initializer_list<std::pair<int, float>> nonZero) {
    WaveformRow r(28, 0.0f);
    for (auto [i, v] : nonZero) r[static_cast<std::size_t>(i)] = v;
    return r;
}

WaveformRow allOf(float v) { return WaveformRow(28, v); }

struct Case {
    const char* name;
    PCMChunk chunk;
    WaveformRow expected;
};

std::vector<Case> cases() {
    std::vector<std::int16_t> square(341);
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = i % 2 ? 32767 : -32767;
    // 341 / 28 is 12 in whole numbers and 28 * 12 = 336, so samples 336 to 340 belong to no
    // segment. Loud values there must leave the row silent.
    std::vector<std::int16_t> tailOnly(341, 0);  // 28 segments of 12; the last 5 samples unused
    for (std::size_t i = 336; i < 341; ++i) tailOnly[i] = 32767;
    std::vector<std::int16_t> secondSegment(341, 0);
    for (std::size_t i = 12; i < 24; ++i) secondSegment[i] = 32767;
    // 560 samples give 20 for each segment, and 983 / 32768 lies just under the floor of 0.03, so
    // the level must be exactly 0 and not the root of a negative number.
    std::vector<std::int16_t> floorNoise(560);
    for (std::size_t i = 0; i < floorNoise.size(); ++i) floorNoise[i] = i % 2 ? 983 : -983;  // RMS 0.02999
    PCMChunk odd = chunkOf({32767});
    odd.push_back(0x7f);  // a trailing odd byte is ignored

    const float full = 1.0f;
    // Level = sqrt(RMS - 0.03) * 2.2. At full scale this would be about 2.17, so the result is
    // capped at 1.
    const float tenth = std::sqrt(3277.0f / 32768 - 0.03f) * 2.2f;  // RMS 0.1 → ≈0.582
    // With fewer samples than points a segment still holds one sample: ten samples fill points 0
    // to 9 and the remaining 18 stay at 0.
    return {
        {"Empty", {}, allOf(0)},
        {"OneByte", {0x7f}, allOf(0)},
        {"Silence", chunkOf(std::vector<std::int16_t>(341, 0)), allOf(0)},
        {"NoiseAtTheFloor", chunkOf(floorNoise), allOf(0)},
        {"FullScaleSquare", chunkOf(square), allOf(full)},
        {"SegmentsOf12IgnoreTheLast5", chunkOf(tailOnly), allOf(0)},
        {"SegmentBoundaries", chunkOf(secondSegment), row({{1, full}})},
        {"TenSamplesFillTenPoints", chunkOf(std::vector<std::int16_t>(10, -32767)),
         row({{0, full},
              {1, full},
              {2, full},
              {3, full},
              {4, full},
              {5, full},
              {6, full},
              {7, full},
              {8, full},
              {9, full}})},
        {"TrailingOddByte", odd, row({{0, full}})},
        {"RmsOneTenth", chunkOf(std::vector<std::int16_t>(28, 3277)), allOf(tenth)},
    };
}

class AudioLevels : public ::testing::TestWithParam<Case> {};

TEST_P(AudioLevels, GivesTheRow) {
    EXPECT_THAT(AudioLevelProcessorImpl().processAudioData(GetParam().chunk),
                ::testing::Pointwise(::testing::FloatNear(1e-6f), GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Chunks, AudioLevels, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioLevels, FullScaleIsOneAndRmsOneTenthIsAboutPoint582) {
    AudioLevelProcessorImpl levels;
    EXPECT_FLOAT_EQ(levels.processAudioData(chunkOf(std::vector<std::int16_t>(56, 32767)))[0], 1.0f);
    EXPECT_NEAR(levels.processAudioData(chunkOf(std::vector<std::int16_t>(28, 3277)))[0], 0.582, 0.001);
}

}  // namespace
}  // namespace parlovo
