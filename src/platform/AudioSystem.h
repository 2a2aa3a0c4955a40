#pragma once
// The sound server's input side: devices, the default input, and capture streams.
// Calls block on the server briefly; never call them on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Result.h"

namespace parlovo {

struct AudioSourceInfo {
    std::uint32_t id = 0;       // stable, never 0
    std::string name;           // human-readable description
    std::string systemName;     // the server's own name
    bool isBluetooth = false;
    bool isBuiltIn = false;
    double sampleRate = 0;      // native
    std::uint32_t channels = 0; // native
};

// Receives interleaved float32 frames on the capture thread, in order.
class AudioCaptureStreamDelegate {
public:
    virtual ~AudioCaptureStreamDelegate() = default;
    virtual void audioStreamDidReceive(const float* interleaved, std::size_t frames) = 0;
    virtual void audioStreamDidFail(const std::string& reason) = 0;  // device gone, server gone
};

class AudioCaptureStream {
public:
    virtual ~AudioCaptureStream() = default;  // stops and releases
    virtual double sampleRate() const = 0;
    virtual std::uint32_t channels() const = 0;
    virtual void stop() = 0;  // blocks until no more callbacks run
};

class AudioSystem {
public:
    virtual ~AudioSystem() = default;
    virtual bool isAvailable() = 0;
    virtual std::vector<AudioSourceInfo> inputDevices() = 0;  // server order, no monitors
    virtual std::optional<std::uint32_t> defaultInputDevice() = 0;
    virtual Status setDefaultInputDevice(std::uint32_t id) = 0;
    // Opens a float32 stream in the source's native format (0: the default source).
    virtual Result<std::unique_ptr<AudioCaptureStream>> openCapture(std::uint32_t deviceId, std::size_t framesPerBuffer,
                                                                    AudioCaptureStreamDelegate* delegate) = 0;
};

}  // namespace parlovo
