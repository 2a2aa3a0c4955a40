#pragma once
// AudioSystem fake: a device list and a default input the test sets, streams the test
// feeds by hand (on the test's thread), and a record of what it was asked. Each operation
// can be told to fail.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/AudioSystem.h"

namespace parlovo::test {

class FakeAudioSystem : public AudioSystem {
public:
    // What one opened stream went through.
    struct Stream {
        std::uint32_t deviceId = 0;
        AudioCaptureStreamDelegate* delegate = nullptr;
        bool started = false;
        bool stopped = false;
        bool destroyed = false;
    };

    static AudioSourceInfo device(std::uint32_t id, std::string name, bool bluetooth = false, bool builtIn = false,
                                  double rate = 48000, std::uint32_t channels = 2) {
        AudioSourceInfo d;
        d.id = id;
        d.name = name;
        d.systemName = "source." + name;
        d.isBluetooth = bluetooth;
        d.isBuiltIn = builtIn;
        d.sampleRate = rate;
        d.channels = channels;
        return d;
    }

    // Set up by the test.
    std::vector<AudioSourceInfo> devices;
    std::optional<std::uint32_t> defaultDevice;
    bool available = true;                        // false: like no server (empty lists, every call fails)
    std::string failSetDefault;                   // non-empty: setDefaultInputDevice fails with this
    std::string failOpen;                         // non-empty: openCapture fails with this
    std::string failStart;                        // non-empty: the stream's start() fails with this
    std::optional<double> streamRate;             // else the device's (48000 for the default)
    std::optional<std::uint32_t> streamChannels;  // else the device's (2 for the default)

    // Recorded.
    std::vector<std::uint32_t> setDefaultCalls;
    std::vector<std::shared_ptr<Stream>> streams;

    bool isAvailable() override { return available; }
    std::vector<AudioSourceInfo> inputDevices() override {
        return available ? devices : std::vector<AudioSourceInfo>{};
    }
    std::optional<std::uint32_t> defaultInputDevice() override { return available ? defaultDevice : std::nullopt; }
    Status setDefaultInputDevice(std::uint32_t id) override {
        setDefaultCalls.push_back(id);
        if (!available) return Error{"no sound server"};
        if (!failSetDefault.empty()) return Error{failSetDefault};
        if (!find(id)) return Error{"input device " + std::to_string(id) + " not found"};
        defaultDevice = id;
        return success();
    }
    Result<std::unique_ptr<AudioCaptureStream>> openCapture(std::uint32_t deviceId, std::size_t,
                                                            AudioCaptureStreamDelegate* delegate) override {
        if (!available) return Error{"cannot reach the sound server (Connection refused)"};
        if (!failOpen.empty()) return Error{failOpen};
        const std::uint32_t effective = deviceId ? deviceId : defaultDevice.value_or(0);
        const AudioSourceInfo* d = find(effective);
        auto state = std::make_shared<Stream>();
        state->deviceId = deviceId;
        state->delegate = delegate;
        streams.push_back(state);
        std::unique_ptr<AudioCaptureStream> stream =
            std::make_unique<FakeStream>(state, streamRate.value_or(d ? d->sampleRate : 48000),
                                         streamChannels.value_or(d ? d->channels : 2), failStart);
        return stream;
    }

    // Feeds the newest stream (when it runs) as its capture thread would.
    void deliver(const std::vector<float>& interleaved, std::size_t frames) {
        auto s = streams.back();
        if (s->started && !s->stopped) s->delegate->audioStreamDidReceive(interleaved.data(), frames);
    }
    // Ends the newest stream by itself (device gone).
    void failStream(const std::string& reason) {
        auto s = streams.back();
        if (s->started && !s->stopped) s->delegate->audioStreamDidFail(reason);
    }

private:
    class FakeStream : public AudioCaptureStream {
    public:
        FakeStream(std::shared_ptr<Stream> state, double rate, std::uint32_t channels, std::string failStart)
            : state_(std::move(state)), rate_(rate), channels_(channels), failStart_(std::move(failStart)) {}
        ~FakeStream() override {
            stop();
            state_->destroyed = true;
        }
        double sampleRate() const override { return rate_; }
        std::uint32_t channels() const override { return channels_; }
        Status start() override {
            if (!failStart_.empty()) return Error{failStart_};
            state_->started = true;
            return success();
        }
        void stop() override { state_->stopped = true; }

    private:
        std::shared_ptr<Stream> state_;
        double rate_;
        std::uint32_t channels_;
        std::string failStart_;
    };

    const AudioSourceInfo* find(std::uint32_t id) const {
        auto it = std::find_if(devices.begin(), devices.end(), [id](const AudioSourceInfo& d) { return d.id == id; });
        return it == devices.end() ? nullptr : &*it;
    }
};

}  // namespace parlovo::test
