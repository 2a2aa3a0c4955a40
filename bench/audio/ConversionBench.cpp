// CPU time of the capture thread's work per second of 48 kHz stereo input: down-mix,
// resampling to 16 kHz, 16-bit conversion and the waveform levels of each chunk.
// Goal: under 2 ms per second of audio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/AudioLevelProcessorImpl.h"
#include "audio/PCMConverter.h"

namespace {

using namespace parlovo;

void BM_ConvertAndLevelsPerSecondOf48kStereo(benchmark::State& state) {
    const int quality = static_cast<int>(state.range(0));
    constexpr std::size_t kFrames = 1024;
    constexpr std::size_t kBuffersPerSecond = 48000 / kFrames + 1;  // 47 buffers ≈ 1.003 s
    std::vector<float> buffer(kFrames * 2);
    for (std::size_t i = 0; i < kFrames; ++i)
        buffer[2 * i] = buffer[2 * i + 1] = 0.3f * std::sin(2 * 3.14159265 * 440 * double(i) / 48000);
    auto converter = PCMConverter::create(48000, 2, quality);
    AudioLevelProcessorImpl levels;
    for (auto _ : state) {
        for (std::size_t b = 0; b < kBuffersPerSecond; ++b) {
            PCMChunk chunk = converter->convert(buffer.data(), kFrames);
            WaveformRow row = levels.processAudioData(chunk);
            benchmark::DoNotOptimize(row.data());
        }
    }
    state.counters["audio_s_per_iteration"] = double(kBuffersPerSecond * kFrames) / 48000.0;
}
BENCHMARK(BM_ConvertAndLevelsPerSecondOf48kStereo)
    ->Arg(PCMConverter::kDefaultQuality)
    ->Arg(3)
    ->Arg(5)
    ->Arg(6)
    ->Arg(7)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);

void BM_LevelsOfOneChunk(benchmark::State& state) {
    PCMChunk chunk(682);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 37);
    AudioLevelProcessorImpl levels;
    for (auto _ : state) benchmark::DoNotOptimize(levels.processAudioData(chunk).data());
}
BENCHMARK(BM_LevelsOfOneChunk)->Unit(benchmark::kMicrosecond);

}  // namespace
