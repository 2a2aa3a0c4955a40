// Resampler quality from sine sweeps, for each Speex quality and for a straightforward
// reference (linear interpolation without an anti-aliasing filter), at 48 and 44.1 kHz
// input. Passband: the largest gain deviation of tones from 100 Hz to 7 kHz. Stopband: the
// weakest rejection of tones from 8 kHz (and from 8.5 kHz) up to the input's Nyquist
// frequency, i.e. how loud what folds back into the 16 kHz output is. Measured before the
// 16-bit step, whose own noise floor lies about 90 dB below these tones.
// Goal: passband within 0.1 dB, rejection of at least 70 dB.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "audio/PCMConverter.h"

namespace {

using namespace parlovo;
constexpr double kPi = 3.14159265358979323846;
constexpr float kAmplitude = 0.5f;
constexpr std::size_t kFrames = 1024;

using Resampler = std::function<std::vector<double>(const std::vector<float>&, double rate)>;

std::vector<double> speex(const std::vector<float>& in, double rate, int quality) {
    auto converter = PCMConverter::create(rate, 1, quality);
    std::vector<float> out;
    for (std::size_t at = 0; at < in.size(); at += kFrames)
        converter->convertToFloat(in.data() + at, std::min(kFrames, in.size() - at), out);
    return std::vector<double>(out.begin(), out.end());
}

// What a plain loop does: read the input at every output instant, interpolating linearly.
std::vector<double> linear(const std::vector<float>& in, double rate) {
    std::vector<double> out;
    const double step = rate / 16000.0;
    for (double pos = 0; pos + 1 < double(in.size()); pos += step) {
        const auto i = static_cast<std::size_t>(pos);
        const double frac = pos - double(i);
        out.push_back(in[i] * (1 - frac) + in[i + 1] * frac);
    }
    return out;
}

std::vector<float> tone(double hz, double rate, double seconds) {
    std::vector<float> s(static_cast<std::size_t>(rate * seconds));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = kAmplitude * float(std::sin(2 * kPi * hz * double(i) / rate));
    return s;
}

// Amplitude of the output at `hz` (one DFT bin over the settled middle), relative to the input, in dB.
double gainDb(const std::vector<double>& out, double hz) {
    const std::size_t from = 400, to = out.size() - 400;
    double re = 0, im = 0;
    for (std::size_t i = from; i < to; ++i) {
        re += out[i] * std::cos(2 * kPi * hz * double(i) / 16000.0);
        im += out[i] * std::sin(2 * kPi * hz * double(i) / 16000.0);
    }
    const double amplitude = 2 * std::hypot(re, im) / double(to - from);
    return 20 * std::log10(amplitude / kAmplitude + 1e-15);
}

// Everything in the output relative to the input tone's RMS, in dB (negative: rejected).
double residueDb(const std::vector<double>& out) {
    const std::size_t from = 400, to = out.size() - 400;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += out[i] * out[i];
    const double rms = std::sqrt(sum / double(to - from));
    return 20 * std::log10(rms / (kAmplitude / std::sqrt(2.0)) + 1e-15);
}

void measure(const char* name, const Resampler& resample, double rate) {
    double passWorst = 0;
    for (double hz = 100; hz <= 7000; hz += 100) {
        const double g = gainDb(resample(tone(hz, rate, 0.5), rate), hz);
        if (std::fabs(g) > std::fabs(passWorst)) passWorst = g;
    }
    double stopFrom8 = -1000, stopFrom85 = -1000;
    for (double hz = 8000; hz < rate / 2; hz += 100) {
        const double r = residueDb(resample(tone(hz, rate, 0.5), rate));
        stopFrom8 = std::max(stopFrom8, r);
        if (hz >= 8500) stopFrom85 = std::max(stopFrom85, r);
    }
    std::printf("%-22s %7.0f Hz   %+8.3f dB        %7.1f dB          %7.1f dB\n", name, rate, passWorst, -stopFrom8,
                -stopFrom85);
}

}  // namespace

int main() {
    std::printf("%-22s %10s   %-16s %-17s %-17s\n", "resampler", "input", "passband 0-7k", "rejection >=8k",
                "rejection >=8.5k");
    for (double rate : {48000.0, 44100.0}) {
        for (int q = 0; q <= 10; ++q) {
            char name[40];
            std::snprintf(name, sizeof name, "speex quality %d%s", q, q == PCMConverter::kDefaultQuality ? " *" : "");
            measure(
                name, [q](const std::vector<float>& in, double r) { return speex(in, r, q); }, rate);
        }
        measure("linear (reference)", linear, rate);
    }
    std::printf("* the quality the program uses\n");
    return 0;
}
