#pragma once
// Turns captured float audio into the streaming format: down-mix to mono, resample to
// 16 kHz (Speex), signed 16-bit little-endian with clipping. One instance per capture
// stream; not thread-safe (it lives on that stream's capture thread). Never blocks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/SharedTypes.h"

struct SpeexResamplerState_;

namespace parlovo {

class PCMConverter {
public:
    static constexpr double kTargetSampleRate = 16000.0;
    static constexpr std::uint32_t kTargetChannels = 1;
    // Speex quality 0-10. 6 keeps 0-7 kHz within 0.02 dB and rejects what would fold back
    // by over 100 dB, for under 1 ms of CPU per second of 48 kHz stereo (bench/audio).
    static constexpr int kDefaultQuality = 6;

    // Samples one buffer of `frames` input frames may produce at most:
    // 16000 / inputRate * frames in double, truncated.
    static std::uint32_t outputCapacity(double inputSampleRate, std::uint64_t frames);

    // Null when the format cannot be converted (rate not above 0, no channels, a rate the
    // resampler refuses).
    static std::unique_ptr<PCMConverter> create(double inputSampleRate, std::uint32_t channels,
                                                int quality = kDefaultQuality);
    ~PCMConverter();
    PCMConverter(const PCMConverter&) = delete;
    PCMConverter& operator=(const PCMConverter&) = delete;

    // Converts one buffer of interleaved frames. Empty when the buffer yields no sample
    // yet; input the resampler could not take this time is kept for the next buffer, so
    // nothing is dropped and the output keeps pace with the input.
    PCMChunk convert(const float* interleaved, std::size_t frames);
    // The same, stopping short of the 16-bit step: appends the 16 kHz float samples to `out`
    // (for measurements below one 16-bit step).
    void convertToFloat(const float* interleaved, std::size_t frames, std::vector<float>& out);

private:
    struct ResamplerDeleter {
        void operator()(SpeexResamplerState_* state) const;
    };
    PCMConverter(double inputSampleRate, std::uint32_t channels, SpeexResamplerState_* resampler);

    double inputSampleRate_;
    std::uint32_t channels_;
    std::unique_ptr<SpeexResamplerState_, ResamplerDeleter> resampler_;  // null: 16 kHz input, copied as is
    std::vector<float> pending_;                                         // mono input not yet taken by the resampler
    std::vector<float> output_;
};

// Signed 16-bit little-endian bytes of float samples (full scale ±1.0), rounded to the
// nearest step and clipped to the 16-bit range; NaN becomes 0.
PCMChunk floatToPCM16(const float* samples, std::size_t count);

}  // namespace parlovo
