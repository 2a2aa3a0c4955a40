#include "audio/AudioCaptureManagerImpl.h"

#include <charconv>
#include <string>
#include <thread>

#include "base/DiagnosticLog.h"

namespace parlovo {

std::string formatSampleRate(double hz) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, hz);
    if (ec != std::errc()) return "0.0";
    std::string text(buffer, end);
    if (text.find_first_of(".eni") == std::string::npos) text += ".0";  // not 1e+20, inf, nan
    return text;
}

// The stream's delegate: converts each buffer, gathers the result into 20 ms chunks and
// hands them on. Runs on the capture thread and takes no lock of the manager, so stopping
// (which waits for this thread) cannot deadlock with it.
class AudioCaptureManagerImpl::Tap : public AudioCaptureStreamDelegate {
public:
    Tap(AudioCaptureManagerImpl& owner, std::uint64_t generation) : owner_(owner), generation_(generation) {}
    void setConverter(std::unique_ptr<PCMConverter> converter) { converter_ = std::move(converter); }

    void audioStreamDidReceive(const float* interleaved, std::size_t frames) override {
        if (!converter_) return;
        PCMChunk converted = converter_->convert(interleaved, frames);
        if (converted.empty()) return;
        chunker_.append(converted, [this](const PCMChunk& chunk) { handOver(chunk); });
    }

    // Once the stream has stopped (no callback runs any more): the last, shorter chunk.
    void handOverRemainder() {
        PCMChunk rest = chunker_.takeRemainder();
        if (!rest.empty()) handOver(rest);  // never hand on an empty chunk
    }

    void audioStreamDidFail(const std::string& reason) override {
        v2log("AudioCapture: capture ended — " + reason);
        // Releasing the stream waits for this thread, so it happens on a worker.
        auto workers = owner_.workers_.lock();
        if (!workers) return;
        std::weak_ptr<AudioCaptureManagerImpl> weak = owner_.weak_from_this();
        workers->run([weak, generation = generation_] {
            if (auto self = weak.lock()) self->captureEndedByItself(generation);
        });
    }

private:
    void handOver(const PCMChunk& chunk) {
        if (auto* delegate = owner_.delegate_.load()) delegate->audioCaptureManagerDidCapturePCMData(owner_, chunk);
    }

    AudioCaptureManagerImpl& owner_;
    const std::uint64_t generation_;
    std::unique_ptr<PCMConverter> converter_;
    PCMChunker chunker_;
};

AudioCaptureManagerImpl::AudioCaptureManagerImpl(std::shared_ptr<AudioSystem> audio,
                                                 std::shared_ptr<WorkerPool> workers)
    : AudioCaptureManagerImpl(std::move(audio), std::move(workers), Options{}) {}

AudioCaptureManagerImpl::AudioCaptureManagerImpl(std::shared_ptr<AudioSystem> audio,
                                                 std::shared_ptr<WorkerPool> workers, Options options)
    : audio_(std::move(audio)), workers_(std::move(workers)), options_(std::move(options)), policy_(*audio_) {}

AudioCaptureManagerImpl::~AudioCaptureManagerImpl() { stopCapture(); }

void AudioCaptureManagerImpl::setDelegate(AudioCaptureManagerDelegate* delegate) { delegate_.store(delegate); }

void AudioCaptureManagerImpl::setPreferredDeviceID(std::uint32_t id) { preferredDeviceID_.store(id); }

bool AudioCaptureManagerImpl::isCapturing() const {
    std::scoped_lock lock(mutex_);
    return isCapturing_;
}

std::vector<AudioInputDevice> AudioCaptureManagerImpl::availableInputDevices() const {
    return policy_.availableInputDevices();
}

void AudioCaptureManagerImpl::startCapture() {
    std::scoped_lock lock(mutex_);
    if (isCapturing_) return;

    savedSystemDefault_ = audio_->defaultInputDevice().value_or(0);
    const std::uint32_t target = policy_.resolveDeviceID(preferredDeviceID_.load());
    if (target != 0 && target != savedSystemDefault_) {
        v2log("AudioCapture: switching system input to device " + std::to_string(target));
        auto switched = audio_->setDefaultInputDevice(target);
        if (!switched) v2log("AudioCapture: could not switch system input — " + switched.error());
        if (options_.sleep)
            options_.sleep(kSwitchSettleTime);
        else
            std::this_thread::sleep_for(kSwitchSettleTime);
    }

    // A fresh stream per start. The tap is declared first so that it outlives the stream.
    auto tap = std::make_unique<Tap>(*this, ++generation_);
    auto opened = audio_->openCapture(target, options_.framesPerBuffer, tap.get());
    if (!opened) {
        v2log("AudioCapture: failed to start engine: " + opened.error());
        restoreSystemDefaultLocked();
        return;
    }
    std::unique_ptr<AudioCaptureStream> stream = std::move(opened.value());

    const double rate = stream->sampleRate();
    const std::uint32_t channels = stream->channels();
    const std::string format = formatSampleRate(rate) + "Hz/" + std::to_string(channels) + "ch";
    v2log("AudioCapture: format=" + format);
    if (!(rate > 0) || channels == 0) {
        v2log("AudioCapture: invalid input format (" + format + ")");
        restoreSystemDefaultLocked();
        return;
    }

    auto converter = PCMConverter::create(rate, channels, options_.resamplerQuality);
    if (!converter) {
        v2log("AudioCapture: failed to create converter");
        restoreSystemDefaultLocked();
        return;
    }
    tap->setConverter(std::move(converter));

    auto started = stream->start();
    if (!started) {
        v2log("AudioCapture: failed to start engine: " + started.error());
        stream.reset();
        restoreSystemDefaultLocked();
        return;
    }
    tap_ = std::move(tap);
    stream_ = std::move(stream);
    isCapturing_ = true;
}

void AudioCaptureManagerImpl::stopCapture() {
    std::scoped_lock lock(mutex_);
    if (!isCapturing_) return;
    endCaptureLocked();
}

void AudioCaptureManagerImpl::captureEndedByItself(std::uint64_t generation) {
    std::scoped_lock lock(mutex_);
    if (!isCapturing_ || generation != generation_) return;  // already stopped, or a newer capture
    endCaptureLocked();
}

void AudioCaptureManagerImpl::endCaptureLocked() {
    if (stream_) stream_->stop();  // waits until the tap has returned for the last time
    stream_.reset();
    if (tap_) tap_->handOverRemainder();
    tap_.reset();
    isCapturing_ = false;
    restoreSystemDefaultLocked();
}

void AudioCaptureManagerImpl::restoreSystemDefaultLocked() {
    // A Bluetooth default is left alone: recording moved the user off it on purpose.
    if (savedSystemDefault_ != 0 && !policy_.isBluetooth(savedSystemDefault_)) {
        auto restored = audio_->setDefaultInputDevice(savedSystemDefault_);
        if (!restored)
            v2log("AudioCapture: could not restore system input to device " + std::to_string(savedSystemDefault_) +
                  " — " + restored.error());
    }
    savedSystemDefault_ = 0;
}

}  // namespace parlovo
