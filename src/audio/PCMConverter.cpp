#include "audio/PCMConverter.h"

#include <speex/speex_resampler.h>
#include <cmath>

namespace parlovo {

std::uint32_t PCMConverter::outputCapacity(double inputSampleRate, std::uint64_t frames) {
    if (!(inputSampleRate > 0)) return 0;
    const double capacity = kTargetSampleRate / inputSampleRate * static_cast<double>(frames);
    if (!(capacity >= 1)) return 0;
    if (capacity >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(capacity);
}

void PCMConverter::ResamplerDeleter::operator()(SpeexResamplerState_* state) const { speex_resampler_destroy(state); }

std::unique_ptr<PCMConverter> PCMConverter::create(double inputSampleRate, std::uint32_t channels, int quality) {
    if (!(inputSampleRate > 0) || channels == 0 || inputSampleRate > 1e6) return nullptr;
    SpeexResamplerState_* resampler = nullptr;
    // A whole-number rate equal to the target needs no filter: copying keeps it bit-exact.
    if (inputSampleRate != kTargetSampleRate) {
        // Speex takes rates as a fraction; scale so that fractional rates (44099.5) stay exact enough.
        const auto num = static_cast<spx_uint32_t>(std::llround(inputSampleRate * 100));
        const auto den = static_cast<spx_uint32_t>(kTargetSampleRate * 100);
        int err = 0;
        resampler = speex_resampler_init_frac(1, num, den, static_cast<spx_uint32_t>(std::llround(inputSampleRate)),
                                              static_cast<spx_uint32_t>(kTargetSampleRate), quality, &err);
        if (!resampler || err != RESAMPLER_ERR_SUCCESS) {
            if (resampler) speex_resampler_destroy(resampler);
            return nullptr;
        }
        // Without this the first output samples would be the filter's delay line (silence),
        // shifting the whole recording late by half the filter length.
        speex_resampler_skip_zeros(resampler);
    }
    return std::unique_ptr<PCMConverter>(new PCMConverter(inputSampleRate, channels, resampler));
}

PCMConverter::PCMConverter(double inputSampleRate, std::uint32_t channels, SpeexResamplerState_* resampler)
    : inputSampleRate_(inputSampleRate), channels_(channels), resampler_(resampler) {}

PCMConverter::~PCMConverter() = default;

PCMChunk PCMConverter::convert(const float* interleaved, std::size_t frames) {
    output_.clear();
    convertToFloat(interleaved, frames, output_);
    return floatToPCM16(output_.data(), output_.size());
}

void PCMConverter::convertToFloat(const float* interleaved, std::size_t frames, std::vector<float>& out) {
    if (!interleaved || frames == 0) return;
    const std::size_t start = pending_.size();
    pending_.resize(start + frames);
    float* mono = pending_.data() + start;
    if (channels_ == 1) {
        for (std::size_t i = 0; i < frames; ++i) mono[i] = interleaved[i];
    } else {
        const float scale = 1.0f / static_cast<float>(channels_);
        for (std::size_t i = 0; i < frames; ++i) {
            const float* frame = interleaved + i * channels_;
            float sum = 0;
            for (std::uint32_t c = 0; c < channels_; ++c) sum += frame[c];
            mono[i] = sum * scale;
        }
    }

    if (!resampler_) {
        out.insert(out.end(), pending_.begin(), pending_.end());
        pending_.clear();
        return;
    }

    // The capacity counts the input the resampler left over last time as well: a fixed
    // per-buffer capacity (341 for 1024 frames at 48 kHz) would drop a third of a sample per
    // buffer, which adds up to a growing backlog.
    const std::uint32_t capacity = outputCapacity(inputSampleRate_, pending_.size());
    if (capacity == 0) return;
    const std::size_t at = out.size();
    out.resize(at + capacity);
    auto inLen = static_cast<spx_uint32_t>(pending_.size());
    spx_uint32_t outLen = capacity;
    if (speex_resampler_process_float(resampler_.get(), 0, pending_.data(), &inLen, out.data() + at, &outLen) !=
        RESAMPLER_ERR_SUCCESS) {
        pending_.clear();
        out.resize(at);
        return;
    }
    pending_.erase(pending_.begin(), pending_.begin() + inLen);
    out.resize(at + outLen);
}

PCMChunk floatToPCM16(const float* samples, std::size_t count) {
    PCMChunk chunk(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        float scaled = samples[i] * 32768.0f;
        if (!(scaled == scaled)) scaled = 0;  // NaN
        if (scaled > 32767.0f) scaled = 32767.0f;
        if (scaled < -32768.0f) scaled = -32768.0f;
        const auto value = static_cast<std::int16_t>(std::lrintf(scaled));
        const auto bits = static_cast<std::uint16_t>(value);
        chunk[2 * i] = static_cast<std::uint8_t>(bits & 0xff);
        chunk[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
    return chunk;
}

}  // namespace parlovo
