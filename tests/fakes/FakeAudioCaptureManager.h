/*
 * Stands in for audio capture: the code under test picks a device and starts or stops, while the
 * test pushes chunks through the delegate by hand. One mutex guards the delegate, device id and
 * capturing flag; the call lists carry their own locks in CallJournal.
 */
#pragma once
#include <mutex>

#include "audio/AudioCaptureManager.h"
#include "fakes/CallJournal.h"

namespace parlovo::test {

// Records the device choice and the start/stop calls ("startCapture(device=7)"); the test
// plays chunks with emitChunk() (from any thread, as the capture thread would).
class FakeAudioCaptureManager : public AudioCaptureManager, public RecordingFake {
public:
    explicit FakeAudioCaptureManager(std::shared_ptr<CallJournal> journal = nullptr)
        : RecordingFake("capture", std::move(journal)) {}
    void setDelegate(AudioCaptureManagerDelegate* d) override {
        std::scoped_lock lock(mutex_);
        delegate_ = d;
    }
    void setPreferredDeviceID(std::uint32_t id) override {
        std::scoped_lock lock(mutex_);
        preferred_ = id;
    }
    void startCapture() override {
        std::uint32_t id;
        {
            std::scoped_lock lock(mutex_);
            id = preferred_;
            capturing_ = true;
        }
        // Uses the id copied under the lock, so the entry names the device preferred at the moment
        // of starting; with none set it reads "startCapture(device=0)".
        record("startCapture(device=" + std::to_string(id) + ")");
    }
    void stopCapture() override {
        {
            std::scoped_lock lock(mutex_);
            capturing_ = false;
        }
        record("stopCapture");
    }

    bool isCapturing() const {
        std::scoped_lock lock(mutex_);
        return capturing_;
    }
    void emitChunk(const PCMChunk& chunk) {
        AudioCaptureManagerDelegate* d;
        {
            std::scoped_lock lock(mutex_);
            // The pointer is copied so the delegate runs without the lock held; it can then call
            // stopCapture() or setDelegate() without deadlocking on the non-recursive mutex.
            // Chunks go out whether or not capture was started.
            d = delegate_;
        }
        if (d) d->audioCaptureManagerDidCapturePCMData(*this, chunk);
    }

private:
    mutable std::mutex mutex_;
    AudioCaptureManagerDelegate* delegate_ = nullptr;
    std::uint32_t preferred_ = 0;
    bool capturing_ = false;
};

}  // namespace parlovo::test
