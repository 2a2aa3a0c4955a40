#pragma once
// Which microphone a recording uses. The user's choice is a device id (0: the built-in
// microphone); Bluetooth microphones are avoided in favour of the built-in one. Each call
// asks the sound server (blocks briefly): call it off the main thread. Thread-safe.
#include <cstdint>
#include <optional>
#include <vector>

#include "base/SharedTypes.h"
#include "platform/AudioSystem.h"

namespace parlovo {

class AudioDevicePolicy {
public:
    explicit AudioDevicePolicy(AudioSystem& audio) : audio_(audio) {}

    // The input devices in the server's order; empty when the server cannot be reached.
    std::vector<AudioInputDevice> availableInputDevices() const;
    // The first built-in input device, if any.
    std::optional<std::uint32_t> builtInMicID() const;
    // The device to record from for a preference; 0 leaves the system default alone.
    // Logs the decision ("AudioCapture: using built-in mic (…)" and the like).
    std::uint32_t resolveDeviceID(std::uint32_t preferred) const;
    // Whether a device is a Bluetooth microphone (false when it is not present).
    bool isBluetooth(std::uint32_t id) const;

private:
    AudioSystem& audio_;
};

}  // namespace parlovo
