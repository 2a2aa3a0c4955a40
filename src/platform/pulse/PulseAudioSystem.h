#pragma once
// AudioSystem on the PulseAudio client API (libpulse with a threaded main loop); PipeWire
// serves the same API. Inputs are the sources that are not monitors, in the server's order.
// A device's id is the 32-bit FNV-1a hash of its source name (never 0), so it stays the same
// across restarts; its name is the source's description. Bluetooth: property device.bus
// "bluetooth". Built-in: device.form_factor "internal", or when no source has that, the
// first source on the PCI bus whose active port is a microphone that is not reported
// unplugged. A PCI source on a line input, or on a microphone jack with nothing in it,
// is no built-in microphone: without one the system input is left alone.
//
// Queries share one server connection, opened on first use and again after it broke (a
// server restart). Each capture stream has a connection of its own; that connection's
// main-loop thread is the stream's capture thread. Thread-safe; every call blocks on the
// server, so keep them off the main thread and off capture threads.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/AudioSystem.h"

namespace parlovo {

class PulseConnection;

class PulseAudioSystem : public AudioSystem {
public:
    PulseAudioSystem();
    ~PulseAudioSystem() override;

    bool isAvailable() override;
    std::vector<AudioSourceInfo> inputDevices() override;
    std::optional<std::uint32_t> defaultInputDevice() override;
    Status setDefaultInputDevice(std::uint32_t id) override;
    Result<std::unique_ptr<AudioCaptureStream>> openCapture(std::uint32_t deviceId, std::size_t framesPerBuffer,
                                                            AudioCaptureStreamDelegate* delegate) override;

    // FNV-1a (32-bit) of the source name; a hash of 0 becomes 1.
    static std::uint32_t deviceID(const std::string& sourceName);

    // What the server tells about one source, and how it becomes an input device.
    struct SourceRecord {
        std::string name;
        std::string description;
        std::string bus;         // device.bus
        std::string formFactor;  // device.form_factor
        bool isMonitor = false;
        double sampleRate = 0;
        std::uint32_t channels = 0;
        // The active port, when the source has ports.
        enum class Port { None, Microphone, Other };
        enum class Availability { Unknown, Unplugged, Plugged };
        Port activePort = Port::None;
        Availability activePortAvailability = Availability::Unknown;
    };
    static std::vector<AudioSourceInfo> classify(const std::vector<SourceRecord>& sources);

private:
    Result<PulseConnection*> connectionLocked();

    std::mutex mutex_;
    std::unique_ptr<PulseConnection> connection_;
};

}  // namespace parlovo
