/*
 * Lists, selects and records input devices through the PulseAudio client library. PulseAudioSystem
 * keeps one connection for queries under its own mutex and replaces it when it is broken; a
 * capture stream gets a separate connection. PulseConnection makes the asynchronous library look
 * blocking: a caller holding the loop lock starts an operation and waits, and a callback on the
 * loop thread signals it awake. The lock order is mutex_, then the loop lock. Audio flows from
 * onRead through deliver to the delegate, and onState reports a broken stream there.
 */
#include "platform/pulse/PulseAudioSystem.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace parlovo {

namespace {

// Holds the loop's lock for a scope. Callbacks run on the loop thread with that lock held, so they
// cannot interfere with code under a LoopLock, except while pa_threaded_mainloop_wait gives the
// lock up to sleep. Must not be used inside a callback.
class LoopLock {
public:
    explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

// Wakes the threads sleeping in pa_threaded_mainloop_wait; the 0 means that the caller does not
// wait for them to take notice.
void signalLoop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

std::string text(const char* s) { return s ? std::string(s) : std::string(); }

}  // namespace

// One client connection: a threaded main loop and a context on it, connected and ready.
// The destructor disconnects and joins the loop's thread; never destroy it on that thread.
class PulseConnection {
public:
    // Blocks until the context is ready or has failed. Connecting comes before the loop thread
    // starts, so that part needs no lock; afterwards the context is used with the lock held. On
    // early returns the destructor cleans up whatever exists so far.
    static Result<std::unique_ptr<PulseConnection>> open(const char* threadName) {
        std::unique_ptr<PulseConnection> c(new PulseConnection);
        c->loop_ = pa_threaded_mainloop_new();
        if (!c->loop_) return Error{"cannot create a sound main loop"};
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Parlovo");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "com.parlovo.app");
        c->context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(c->loop_), "Parlovo", props);
        pa_proplist_free(props);
        if (!c->context_) return Error{"cannot create a sound server context"};
        pa_context_set_state_callback(
            c->context_, [](pa_context*, void* loop) { signalLoop(static_cast<pa_threaded_mainloop*>(loop)); },
            c->loop_);
        if (pa_context_connect(c->context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
            return Error{"cannot reach the sound server (" + text(pa_strerror(pa_context_errno(c->context_))) + ")"};
        pa_threaded_mainloop_set_name(c->loop_, threadName);
        if (pa_threaded_mainloop_start(c->loop_) < 0) return Error{"cannot start the sound main loop"};
        // Declared after c, so on an error return the lock is released before c is destroyed. The
        // destructor takes the lock itself and then stops the loop, which must happen unlocked.
        LoopLock lock(c->loop_);
        while (true) {
            const pa_context_state_t state = pa_context_get_state(c->context_);
            if (state == PA_CONTEXT_READY) break;
            if (!PA_CONTEXT_IS_GOOD(state))
                return Error{"cannot reach the sound server (" + text(pa_strerror(pa_context_errno(c->context_))) +
                             ")"};
            pa_threaded_mainloop_wait(c->loop_);
        }
        return c;
    }

    // Works on a half-built connection too, hence the null checks. The callback is removed before
    // disconnecting so that it does not fire during the teardown. The lock ends with the inner
    // block because pa_threaded_mainloop_stop waits for the loop thread, which may need it.
    ~PulseConnection() {
        if (!loop_) return;
        if (context_) {
            LoopLock lock(loop_);
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

    // With the loop locked.
    bool healthy() const { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); }
    std::string lastError() const { return text(pa_strerror(pa_context_errno(context_))); }

    // With the loop locked: waits until `op` completes. False when it could not be issued or
    // the connection broke first.
    bool wait(pa_operation* op) {
        if (!op) return false;
        pa_operation_set_state_callback(
            op, [](pa_operation*, void* loop) { signalLoop(static_cast<pa_threaded_mainloop*>(loop)); }, loop_);
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            // The context's state callback also signals the loop, so a lost connection wakes this
            // wait. Cancelling keeps the operation's callback from running later with a pointer to
            // the caller's local variables.
            if (!healthy()) {
                pa_operation_cancel(op);
                break;
            }
            pa_threaded_mainloop_wait(loop_);
        }
        const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
        pa_operation_set_state_callback(op, nullptr, nullptr);
        pa_operation_unref(op);
        return done;
    }

private:
    PulseConnection() = default;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

namespace {

// A microphone port by its type, or by its name where the server gives no type (ALSA's
// port names: analog-input-internal-mic, analog-input-mic, analog-input-front-mic, ...).
bool isMicrophonePort(const pa_source_port_info& port) {
    if (port.type == PA_DEVICE_PORT_TYPE_MIC) return true;
    // A known type other than microphone settles the matter; the name is consulted only for an
    // unknown type. There analog-input-internal-mic passes, and a name with both mic and headset
    // does not.
    if (port.type != PA_DEVICE_PORT_TYPE_UNKNOWN) return false;
    const std::string name = text(port.name);
    return name.find("mic") != std::string::npos && name.find("headset") == std::string::npos;
}

struct SourceListing {
    PulseAudioSystem::SourceRecord record;
    pa_channel_map channelMap{};
};

// With the loop locked. Every source, monitors included, in the server's order.
Result<std::vector<SourceListing>> listSources(PulseConnection& c) {
    std::vector<SourceListing> sources;
    // Called for each source, then once more with eol set and nothing to add. info is valid only
    // during the call, so its strings are copied.
    auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
        if (eol != 0 || !info) return;
        SourceListing s;
        s.record.name = text(info->name);
        s.record.description = text(info->description);
        s.record.bus = text(pa_proplist_gets(info->proplist, PA_PROP_DEVICE_BUS));
        s.record.formFactor = text(pa_proplist_gets(info->proplist, PA_PROP_DEVICE_FORM_FACTOR));
        s.record.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
        s.record.sampleRate = info->sample_spec.rate;
        s.record.channels = info->sample_spec.channels;
        // A source may have no active port; the record then keeps its default port values.
        if (const pa_source_port_info* port = info->active_port) {
            s.record.activePort = isMicrophonePort(*port) ? PulseAudioSystem::SourceRecord::Port::Microphone
                                                          : PulseAudioSystem::SourceRecord::Port::Other;
            s.record.activePortAvailability =
                port->available == PA_PORT_AVAILABLE_NO    ? PulseAudioSystem::SourceRecord::Availability::Unplugged
                : port->available == PA_PORT_AVAILABLE_YES ? PulseAudioSystem::SourceRecord::Availability::Plugged
                                                           : PulseAudioSystem::SourceRecord::Availability::Unknown;
        }
        s.channelMap = info->channel_map;
        static_cast<std::vector<SourceListing>*>(userdata)->push_back(std::move(s));
    };
    if (!c.wait(pa_context_get_source_info_list(c.context(), onSource, &sources)))
        return Error{"cannot list the sound server's sources (" + c.lastError() + ")"};
    return sources;
}

// With the loop locked. The default source's name (may be empty).
Result<std::string> defaultSourceName(PulseConnection& c) {
    std::string name;
    auto onInfo = [](pa_context*, const pa_server_info* info, void* userdata) {
        // Without server information the name stays empty, which the callers treat as having no
        // default device.
        if (info) *static_cast<std::string*>(userdata) = text(info->default_source_name);
    };
    if (!c.wait(pa_context_get_server_info(c.context(), onInfo, &name)))
        return Error{"cannot read the sound server's settings (" + c.lastError() + ")"};
    return name;
}

std::string streamEndReason(int error) {
    switch (error) {
        case PA_ERR_KILLED:
            return "the recording device was removed";
        case PA_ERR_CONNECTIONTERMINATED:
        case PA_ERR_CONNECTIONREFUSED:
            return "the connection to the sound server was lost";
        default:
            return "the sound server ended the recording (" + text(pa_strerror(error)) + ")";
    }
}

// A record stream on its own connection. Callbacks run on the connection's loop thread.
class PulseCaptureStream : public AudioCaptureStream {
public:
    // The format is taken over from the source as listed. framesPerBuffer is raised to at least 1,
    // because with 0 deliver would never advance. The delegate is not owned and must stay valid
    // until stop has returned.
    PulseCaptureStream(std::unique_ptr<PulseConnection> connection, std::string sourceName, const SourceListing& source,
                       std::size_t framesPerBuffer, AudioCaptureStreamDelegate* delegate)
        : connection_(std::move(connection)),
          sourceName_(std::move(sourceName)),
          sampleRate_(source.record.sampleRate),
          channels_(source.record.channels),
          channelMap_(source.channelMap),
          framesPerBuffer_(std::max<std::size_t>(1, framesPerBuffer)),
          delegate_(delegate) {}

    ~PulseCaptureStream() override { stop(); }

    double sampleRate() const override { return sampleRate_; }
    std::uint32_t channels() const override { return channels_; }

    // Blocks until the server has set up the stream. A call while stream_ exists returns success
    // without effect; after stop the connection is gone and the stream cannot be started again.
    Status start() override {
        if (!connection_) return Error{"the stream was stopped"};
        LoopLock lock(connection_->loop());
        if (stream_) return success();
        // Asking for native floats makes the server convert the samples, so deliver handles one
        // sample type whatever the device uses.
        pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<std::uint32_t>(sampleRate_),
                            static_cast<std::uint8_t>(channels_)};
        // The original channel count is tested as well, because the cast to eight bits would turn
        // 258 into 2, which looks valid.
        if (channels_ > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
            return Error{"the device's format is not supported"};
        // Passing the device's own map keeps its channel layout. A map that does not match the
        // channel count would make pa_stream_new fail, so null then selects the library's default.
        const bool mapFits = pa_channel_map_valid(&channelMap_) && channelMap_.channels == channels_;
        stream_ = pa_stream_new(connection_->context(), "Dictation", &spec, mapFits ? &channelMap_ : nullptr);
        if (!stream_) return Error{"cannot create a record stream (" + connection_->lastError() + ")"};
        pa_stream_set_state_callback(stream_, &PulseCaptureStream::onState, this);
        pa_stream_set_read_callback(stream_, &PulseCaptureStream::onRead, this);

        // A small fragment with ADJUST_LATENCY makes the server hand over audio every buffer
        // instead of in large bursts (a remapped monitor source otherwise lags by seconds).
        // About 1024 frames, and never more than 25 ms (1024 frames are 64 ms at 16 kHz).
        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof attr);  // (uint32_t)-1: the server's choice
        // A fortieth of the rate is 25 ms. With framesPerBuffer_ at 1024, 48000 Hz gives min(1024,
        // 1200) = 1024 frames, and 16000 Hz gives 400 frames, or 1600 bytes in mono with 4-byte
        // floats. The outer max keeps the size above zero.
        const auto fragmentFrames = std::max<std::size_t>(
            1, std::min<std::size_t>(framesPerBuffer_, static_cast<std::size_t>(sampleRate_ / 40)));
        attr.fragsize = static_cast<std::uint32_t>(fragmentFrames * pa_frame_size(&spec));
        // DONT_MOVE: when the device goes away the recording ends instead of silently
        // continuing on another microphone.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, sourceName_.c_str(), &attr, flags) < 0) return failStartLocked();
        // onState signals the loop at each state change. running_ is still false here, so a
        // failure is returned from start and not reported to the delegate.
        while (true) {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) return failStartLocked();
            pa_threaded_mainloop_wait(connection_->loop());
        }
        running_ = true;
        return success();
    }

    // Must not be called from a delegate callback: those run on the loop thread, which resetting
    // the connection joins. The inner block gives up the lock before that reset, since the loop
    // must be unlocked to stop. A second call finds no connection and returns.
    void stop() override {
        if (!connection_) return;
        {
            LoopLock lock(connection_->loop());
            running_ = false;
            releaseStreamLocked();
        }
        connection_.reset();  // joins the loop thread: no callback runs after this
    }

private:
    Status failStartLocked() {
        // The text is built first, because releasing the stream can change the context's error.
        // Afterwards stream_ is null, so start can be tried again.
        Error error{"cannot record from " + sourceName_ + " (" + connection_->lastError() + ")"};
        releaseStreamLocked();
        return error;
    }

    // The callbacks are removed before the disconnect so that it does not come back into onState.
    // A stream that has failed or ended is no longer connected and is just released. The caller
    // holds the loop lock.
    void releaseStreamLocked() {
        if (!stream_) return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }

    static void onState(pa_stream* stream, void* userdata) {
        auto* self = static_cast<PulseCaptureStream*>(userdata);
        // Comes before the check because start waits for this signal while running_ is still
        // false.
        signalLoop(self->connection_->loop());
        if (!self->running_ || PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return;
        self->running_ = false;  // at most one end notice, and no audio after it
        self->delegate_->audioStreamDidFail(streamEndReason(pa_context_errno(pa_stream_get_context(stream))));
    }

    static void onRead(pa_stream* stream, std::size_t, void* userdata) {
        auto* self = static_cast<PulseCaptureStream*>(userdata);
        const std::size_t frameBytes = sizeof(float) * self->channels_;
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            // Zero bytes means that the queue is empty, with nothing to drop. Null data with a
            // size is a hole, which must be dropped like real data.
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) break;
            // Audio that arrives before start has finished is not delivered, but it is still
            // dropped from the queue so that the loop moves on.
            if (self->running_) self->deliver(data, bytes / frameBytes);
            // Invalidates data, so the receiver must have finished with the samples or copied them
            // by now.
            pa_stream_drop(stream);
        }
    }

    // Hands over `frames` frames (a hole when data is null: silence keeps the timing) in
    // buffers of at most framesPerBuffer_.
    void deliver(const void* data, std::size_t frames) {
        // With framesPerBuffer_ at 1024, 2500 frames go out as 1024, 1024 and 452. Aligned data is
        // passed on in place; a hole or misaligned data goes through scratch_, which is zeroed
        // first so that a hole becomes silence.
        const std::size_t samplesPerBuffer = framesPerBuffer_ * channels_;
        const bool aligned = data && reinterpret_cast<std::uintptr_t>(data) % alignof(float) == 0;
        for (std::size_t done = 0; done < frames;) {
            const std::size_t n = std::min(framesPerBuffer_, frames - done);
            const float* samples = nullptr;
            if (aligned) {
                samples = static_cast<const float*>(data) + done * channels_;
            } else {
                scratch_.assign(samplesPerBuffer, 0.0f);
                if (data)
                    std::memcpy(scratch_.data(), static_cast<const char*>(data) + done * channels_ * sizeof(float),
                                n * channels_ * sizeof(float));
                samples = scratch_.data();
            }
            delegate_->audioStreamDidReceive(samples, n);
            done += n;
        }
    }

    std::unique_ptr<PulseConnection> connection_;
    const std::string sourceName_;
    const double sampleRate_;
    const std::uint32_t channels_;
    pa_channel_map channelMap_;
    const std::size_t framesPerBuffer_;
    AudioCaptureStreamDelegate* const delegate_;
    pa_stream* stream_ = nullptr;  // guarded by the loop lock
    bool running_ = false;         // guarded by the loop lock
    std::vector<float> scratch_;   // loop thread only
};

}  // namespace

PulseAudioSystem::PulseAudioSystem() = default;
PulseAudioSystem::~PulseAudioSystem() = default;

// A 32-bit FNV-1a hash of the name: the same name gives the same id after a reconnect or a
// restart, with nothing stored. Unsigned overflow wraps, as the hash expects. A result of 0 is
// changed to 1 because openCapture takes 0 as the default device.
std::uint32_t PulseAudioSystem::deviceID(const std::string& sourceName) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char byte : sourceName) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash == 0 ? 1 : hash;
}

// Drops monitors, keeps the order and marks built-in microphones. If a source that is not a
// monitor has the form factor internal, the form factor alone decides; otherwise the first PCI
// microphone is marked. With two PCI microphones and no internal form factor, the first is
// built-in and the second is not.
std::vector<AudioSourceInfo> PulseAudioSystem::classify(const std::vector<SourceRecord>& sources) {
    const bool anyInternal = std::any_of(sources.begin(), sources.end(), [](const SourceRecord& s) {
        return !s.isMonitor && s.formFactor == "internal";
    });
    // An internal microphone on the PCI bus: its port says microphone and is not unplugged
    // (internal microphones mostly report an unknown availability: they have no jack).
    auto pciMicrophone = [](const SourceRecord& s) {
        return s.bus == "pci" && s.activePort == SourceRecord::Port::Microphone &&
               s.activePortAvailability != SourceRecord::Availability::Unplugged;
    };
    std::vector<AudioSourceInfo> devices;
    bool pciTaken = false;
    for (const auto& s : sources) {
        if (s.isMonitor) continue;
        AudioSourceInfo info;
        info.id = deviceID(s.name);
        info.name = s.description.empty() ? s.name : s.description;
        info.systemName = s.name;
        info.isBluetooth = s.bus == "bluetooth";
        if (anyInternal) {
            info.isBuiltIn = s.formFactor == "internal";
        } else if (!pciTaken && pciMicrophone(s)) {
            info.isBuiltIn = pciTaken = true;
        }
        info.sampleRate = s.sampleRate;
        info.channels = s.channels;
        devices.push_back(std::move(info));
    }
    return devices;
}

// Returns the query connection, opening or replacing it as needed. The caller holds mutex_ and
// must keep it while using the pointer, since a later call may destroy the object behind it.
Result<PulseConnection*> PulseAudioSystem::connectionLocked() {
    if (connection_) {
        // This scope ends the lock before the reset below, where the destructor locks and stops
        // the loop itself.
        LoopLock lock(connection_->loop());
        if (connection_->healthy()) return connection_.get();
    }
    connection_.reset();  // broken (server restarted): start over
    auto opened = PulseConnection::open("parlovo-pulse");
    if (!opened) return Error{opened.error()};
    connection_ = std::move(opened.value());
    return connection_.get();
}

bool PulseAudioSystem::isAvailable() {
    std::scoped_lock lock(mutex_);
    return connectionLocked().ok();
}

// An empty list can mean that there are no devices or that the query failed.
std::vector<AudioSourceInfo> PulseAudioSystem::inputDevices() {
    std::scoped_lock lock(mutex_);
    auto c = connectionLocked();
    if (!c) return {};
    LoopLock loopLock(c.value()->loop());
    auto listing = listSources(*c.value());
    if (!listing) return {};
    std::vector<SourceRecord> records;
    for (auto& s : listing.value()) records.push_back(std::move(s.record));
    return classify(records);
}

std::optional<std::uint32_t> PulseAudioSystem::defaultInputDevice() {
    std::scoped_lock lock(mutex_);
    auto c = connectionLocked();
    if (!c) return std::nullopt;
    LoopLock loopLock(c.value()->loop());
    auto name = defaultSourceName(*c.value());
    if (!name || name.value().empty()) return std::nullopt;
    // The id comes from the name alone, so no source list is needed here.
    return deviceID(name.value());
}

Status PulseAudioSystem::setDefaultInputDevice(std::uint32_t id) {
    std::scoped_lock lock(mutex_);
    auto c = connectionLocked();
    if (!c) return Error{c.error()};
    PulseConnection& connection = *c.value();
    LoopLock loopLock(connection.loop());
    auto listing = listSources(connection);
    if (!listing) return Error{listing.error()};
    const auto& sources = listing.value();
    // An id cannot be turned back into a name, so the sources are listed afresh and hashed until
    // one matches.
    auto it = std::find_if(sources.begin(), sources.end(),
                           [id](const SourceListing& s) { return deviceID(s.record.name) == id; });
    if (it == sources.end()) return Error{"input device " + std::to_string(id) + " not found"};
    int succeeded = 0;
    auto onDone = [](pa_context*, int ok, void* userdata) { *static_cast<int*>(userdata) = ok; };
    // Two results count: wait tells whether the operation completed, and succeeded whether the
    // server accepted the change.
    if (!connection.wait(
            pa_context_set_default_source(connection.context(), it->record.name.c_str(), onDone, &succeeded)) ||
        !succeeded)
        return Error{"cannot set the default input (" + connection.lastError() + ")"};
    return success();
}

// Looks the source up over the query connection, then builds the stream on a new one. The returned
// stream records nothing until its start is called, and a device that disappears in between makes
// start fail.
Result<std::unique_ptr<AudioCaptureStream>> PulseAudioSystem::openCapture(std::uint32_t deviceId,
                                                                          std::size_t framesPerBuffer,
                                                                          AudioCaptureStreamDelegate* delegate) {
    if (!delegate) return Error{"no receiver for the audio"};
    SourceListing source;
    {
        std::scoped_lock lock(mutex_);
        auto c = connectionLocked();
        if (!c) return Error{c.error()};
        PulseConnection& connection = *c.value();
        LoopLock loopLock(connection.loop());
        auto listing = listSources(connection);
        if (!listing) return Error{listing.error()};
        std::string wanted;
        if (deviceId == 0) {
            auto name = defaultSourceName(connection);
            if (!name) return Error{name.error()};
            if (name.value().empty()) return Error{"there is no default input device"};
            wanted = name.value();
        }
        const auto& sources = listing.value();
        auto it = std::find_if(sources.begin(), sources.end(), [&](const SourceListing& s) {
            // Device 0 is matched by name and may be a monitor if the server has one as its
            // default; an explicit id does not select a monitor.
            return deviceId == 0 ? s.record.name == wanted : !s.record.isMonitor && deviceID(s.record.name) == deviceId;
        });
        if (it == sources.end())
            return Error{deviceId == 0 ? "the default input device " + wanted + " is not available"
                                       : "input device " + std::to_string(deviceId) + " not found"};
        // Copied because the listing ends with this block. The block also releases both locks, so
        // that opening the connection below does not hold up queries.
        source = *it;
    }
    // Its own connection, so that the capture thread is this stream's alone and a broken
    // stream never disturbs the queries.
    auto connection = PulseConnection::open("parlovo-capture");
    if (!connection) return Error{connection.error()};
    std::unique_ptr<AudioCaptureStream> stream = std::make_unique<PulseCaptureStream>(
        std::move(connection.value()), source.record.name, source, framesPerBuffer, delegate);
    return stream;
}

}  // namespace parlovo
