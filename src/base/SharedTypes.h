#pragma once
// Value types shared by the subsystems.
#include <cstdint>
#include <string>
#include <vector>

namespace parlovo {

enum class RecordingMode { Long, Short };

// The case name used in log lines ("long", "short").
inline const char* recordingModeName(RecordingMode m) { return m == RecordingMode::Long ? "long" : "short"; }

struct AppState {
    enum class Phase { Idle, Recording, Transcribing };
    Phase phase = Phase::Idle;
    RecordingMode mode = RecordingMode::Long;  // meaningful while recording

    static AppState idle() { return {}; }
    static AppState recording(RecordingMode m) { return {Phase::Recording, m}; }
    static AppState transcribing() { return {Phase::Transcribing, RecordingMode::Long}; }
    bool operator==(const AppState& o) const {
        return phase == o.phase && (phase != Phase::Recording || mode == o.mode);
    }
};

// Signed 16-bit little-endian mono samples at 16 kHz, no header.
using PCMChunk = std::vector<std::uint8_t>;

// Exactly 28 levels in 0...1.
using WaveformRow = std::vector<float>;

struct AudioInputDevice {
    std::uint32_t id = 0;  // 0: none or the default
    std::string name;
    bool isBluetooth = false;
    bool operator==(const AudioInputDevice&) const = default;
};

}  // namespace parlovo
