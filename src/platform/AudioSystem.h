#pragma once
// The sound server's input side: devices, the default input, and capture streams.
// Every call may block on the server briefly: never call them on the main thread nor on a
// capture thread (from inside a stream callback). Callable from any other thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace parlovo {

struct AudioSourceInfo {
    std::uint32_t id = 0;    // stable across restarts, never 0
    std::string name;        // human-readable description
    std::string systemName;  // the server's own name
    bool isBluetooth = false;
    bool isBuiltIn = false;
    double sampleRate = 0;       // native, Hz
    std::uint32_t channels = 0;  // native
    bool operator==(const AudioSourceInfo&) const = default;
};

// Receives a capture stream's audio and its end. Both run on the stream's capture thread,
// one call at a time; they must not call back into the AudioSystem or the stream.
class AudioCaptureStreamDelegate {
public:
    virtual ~AudioCaptureStreamDelegate() = default;
    // Interleaved float32 frames in the stream's native format, in capture order.
    virtual void audioStreamDidReceive(const float* interleaved, std::size_t frames) = 0;
    // The stream ended by itself (device removed, server gone). Called at most once; no
    // audio follows.
    virtual void audioStreamDidFail(const std::string& reason) = 0;
};

class AudioCaptureStream {
public:
    virtual ~AudioCaptureStream() = default;  // stops and releases
    // The native format the audio will arrive in (0 when the device reports none).
    virtual double sampleRate() const = 0;
    virtual std::uint32_t channels() const = 0;
    // Starts delivery to the delegate. Blocks until the server has accepted the stream.
    virtual Status start() = 0;
    // Blocks until no more callbacks run; idempotent.
    virtual void stop() = 0;
};

class AudioSystem {
public:
    virtual ~AudioSystem() = default;
    // False when no sound server can be reached.
    virtual bool isAvailable() = 0;
    virtual std::vector<AudioSourceInfo> inputDevices() = 0;  // server order, no monitors
    virtual std::optional<std::uint32_t> defaultInputDevice() = 0;
    virtual Status setDefaultInputDevice(std::uint32_t id) = 0;
    // Prepares a float32 stream in the device's native format (0: the current default
    // input) with buffers of about `framesPerBuffer` frames. Nothing is delivered before
    // start(). The delegate must outlive the stream.
    virtual Result<std::unique_ptr<AudioCaptureStream>> openCapture(std::uint32_t deviceId, std::size_t framesPerBuffer,
                                                                    AudioCaptureStreamDelegate* delegate) = 0;
};

}  // namespace parlovo
