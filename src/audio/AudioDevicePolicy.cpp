/*
 * Picks the microphone from the sound server's current sources. The device list, the built-in
 * search and an accepted preference share one test, listed(), so a source without input channels
 * or a name is neither offered nor chosen. No listing is kept between calls, so the answers follow
 * devices as they come and go.
 */
#include "audio/AudioDevicePolicy.h"

#include <string>

#include "base/DiagnosticLog.h"

namespace parlovo {

namespace {

// A source the device list shows: it has input channels and a name.
bool listed(const AudioSourceInfo& s) { return s.channels > 0 && !s.name.empty(); }

std::optional<std::uint32_t> firstBuiltIn(const std::vector<AudioSourceInfo>& sources) {
    for (const auto& s : sources)
        if (s.isBuiltIn && listed(s)) return s.id;
    return std::nullopt;
}

// The result points into the given vector, so callers keep the listing in a local for as long as
// they use it.
const AudioSourceInfo* find(const std::vector<AudioSourceInfo>& sources, std::uint32_t id) {
    for (const auto& s : sources)
        if (s.id == id) return &s;
    return nullptr;
}

}  // namespace

std::vector<AudioInputDevice> AudioDevicePolicy::availableInputDevices() const {
    std::vector<AudioInputDevice> devices;
    for (const auto& s : audio_.inputDevices()) {
        if (!listed(s)) continue;
        devices.push_back({s.id, s.name, s.isBluetooth});
    }
    return devices;
}

std::optional<std::uint32_t> AudioDevicePolicy::builtInMicID() const { return firstBuiltIn(audio_.inputDevices()); }

bool AudioDevicePolicy::isBluetooth(std::uint32_t id) const {
    const auto sources = audio_.inputDevices();
    const auto* source = find(sources, id);
    return source && source->isBluetooth;
}

// With 3 built-in, 7 USB and 9 Bluetooth, a preference of 7 gives 7, while 9, an absent 42 and 0
// all give 3. Without the built-in one, those three give 0.
std::uint32_t AudioDevicePolicy::resolveDeviceID(std::uint32_t preferred) const {
    // One listing for the whole decision: each listing is a round trip to the server.
    const auto sources = audio_.inputDevices();
    const auto builtIn = firstBuiltIn(sources);
    if (preferred != 0) {
        const auto* source = find(sources, preferred);
        if (source && source->isBluetooth) {
            v2log("AudioCapture: preference is Bluetooth (" + std::to_string(preferred) +
                  ") — using built-in mic instead");
            // A result of 0 leaves the system default in place, even if that is itself a Bluetooth
            // device.
            return builtIn.value_or(0);
        }
        if (source && listed(*source)) {
            v2log("AudioCapture: using selected device " + std::to_string(preferred));
            return preferred;
        }
        v2log("AudioCapture: device " + std::to_string(preferred) + " not found — using built-in mic");
        return builtIn.value_or(0);
    }
    if (!builtIn) {
        v2log("AudioCapture: no built-in mic, using system default");
        return 0;
    }
    v2log("AudioCapture: using built-in mic (" + std::to_string(*builtIn) + ")");
    return *builtIn;
}

}  // namespace parlovo
