/*
 * Plays WAV files through the PulseAudio threaded main loop. A play reads and parses the file,
 * connects if needed and sets up a stream; from then on callbacks on the library's thread feed the
 * samples, drain the stream and free the playback. Plays share one loop and one context, both made
 * on first use: the loop lasts until destruction, while a context that has failed is replaced on
 * the next call. Context, streams and the playback set are touched under the loop's lock, which
 * the library's thread also holds while it runs callbacks. start() relies on an earlier successful
 * ensureConnected(), since it uses the loop unchecked.
 */
#include "platform/pulse/PulseSoundPlayer.h"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <set>

namespace parlovo {

namespace {

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned before the shift: a plain byte promotes to signed int, and 0x80
// or more shifted by 24 would reach the sign bit.
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

pa_sample_format_t toPulse(WavAudio::Format f) {
    switch (f) {
        case WavAudio::Format::U8:
            return PA_SAMPLE_U8;
        case WavAudio::Format::S16LE:
            return PA_SAMPLE_S16LE;
        case WavAudio::Format::S24LE:
            return PA_SAMPLE_S24LE;
        case WavAudio::Format::S32LE:
            return PA_SAMPLE_S32LE;
        case WavAudio::Format::Float32LE:
            return PA_SAMPLE_FLOAT32LE;
    }
    // Reached only by a value outside the enum; start() then turns it away through
    // pa_sample_spec_valid.
    return PA_SAMPLE_INVALID;
}

// The size comes from seeking to the end, so the limit is checked before any memory is allocated.
// An empty file gives an empty vector, which parseWav rejects.
std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto size = in.tellg();
    // tellg reports failure as -1, so the sign must be tested before the cast to unsigned, which
    // would make it huge.
    if (size < 0 || static_cast<std::uint64_t>(size) > PulseSoundPlayer::kMaxFileBytes) return std::nullopt;
    in.seekg(0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
    return bytes;
}

}  // namespace

// Walks the chunks in file order and returns at the first data chunk, so anything after it is
// never looked at. The RIFF size field at bytes 4 to 7 is not consulted; the real file size sets
// the bounds.
std::optional<WavAudio> parseWav(const std::vector<std::uint8_t>& file) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::optional<WavAudio> header;
    unsigned bytesPerSample = 0;
    std::size_t pos = 12;
    // Needs a full 8-byte chunk header in the file, which also keeps the subtraction for available
    // below from wrapping.
    while (pos + 8 <= file.size()) {
        const std::uint8_t* chunk = file.data() + pos;
        const std::uint32_t declared = le32(chunk + 4);
        const std::size_t available = file.size() - pos - 8;
        const bool isData = std::memcmp(chunk, "data", 4) == 0;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // The fields read below end at byte 16 of the chunk body, so a shorter or cut-off
            // chunk must stop here.
            if (declared < 16 || declared > available) return std::nullopt;
            const std::uint8_t* f = chunk + 8;
            std::uint16_t tag = le16(f);
            const std::uint16_t channels = le16(f + 2);
            const std::uint32_t rate = le32(f + 4);
            const std::uint16_t blockAlign = le16(f + 12);
            const std::uint16_t bits = le16(f + 14);
            if (tag == kFormatExtensible) {
                if (declared < 40) return std::nullopt;
                tag = le16(f + 24);  // the sub-format GUID starts with the plain tag
            }
            WavAudio w;
            if (tag == kFormatPcm && bits == 8)
                w.format = WavAudio::Format::U8;
            else if (tag == kFormatPcm && bits == 16)
                w.format = WavAudio::Format::S16LE;
            else if (tag == kFormatPcm && bits == 24)
                w.format = WavAudio::Format::S24LE;
            else if (tag == kFormatPcm && bits == 32)
                w.format = WavAudio::Format::S32LE;
            else if (tag == kFormatFloat && bits == 32)
                w.format = WavAudio::Format::Float32LE;
            else
                return std::nullopt;
            if (channels < 1 || channels > 8 || rate < 1 || rate > 384000) return std::nullopt;
            // Only tightly packed samples pass, as frame sizes are later computed from the bit
            // depth: 2 channels at 24 bits must give 2 * 3 = 6, so samples padded to 4 bytes are
            // refused.
            if (blockAlign != channels * (bits / 8)) return std::nullopt;
            w.channels = static_cast<std::uint8_t>(channels);
            w.rate = rate;
            bytesPerSample = bits / 8u;
            header = std::move(w);
        } else if (isData) {
            // The format must come first, because the frame size depends on it.
            if (!header) return std::nullopt;
            // Streaming writers leave the size unset: take what the file holds.
            const std::size_t size = std::min<std::size_t>(declared, available);
            // Never 0, since the format branch admits at least 1 channel and 8 bits; the remainder
            // below is therefore well defined.
            const std::size_t frame = static_cast<std::size_t>(header->channels) * bytesPerSample;
            // Cuts off a partial last frame: 10 bytes of 16-bit stereo have 4-byte frames, so 10 -
            // 10 % 4 = 8 bytes are kept.
            const std::size_t whole = size - size % frame;
            if (whole == 0) return std::nullopt;
            header->samples.assign(chunk + 8, chunk + 8 + whole);
            return header;
        }
        if (declared > available) return std::nullopt;
        // With a declared size of 17 the step is 8 + 17 + 1 = 26 bytes, without the pad byte the
        // next chunk id would be read one byte early.
        pos += 8 + static_cast<std::size_t>(declared) + (declared & 1u);  // chunks are padded to even sizes
    }
    return std::nullopt;
}

struct PulseSoundPlayer::Impl {
    // One sound on its way to the server; owned by the client library's thread once connected.
    struct Playback {
        Impl* owner = nullptr;
        pa_stream* stream = nullptr;
        std::vector<std::uint8_t> samples;
        // Byte offset into samples of the next byte to send; it never passes samples.size().
        std::size_t written = 0;
        bool draining = false;
    };

    Options options;
    std::mutex connectMutex;  // one connection attempt at a time
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    std::set<Playback*> playbacks;  // under the loop's lock

    // Wakes the wait in ensureConnected(), which then reads the new state itself.
    static void onContextState(pa_context*, void* userdata) {
        pa_threaded_mainloop_signal(static_cast<Impl*>(userdata)->loop, 0);
    }

    // The single place where a playback is freed; the pointer is dead afterwards. Needs the loop's
    // lock or its thread. The callbacks are cleared first because they carry the playback as
    // userdata, and the library may hold its own reference to the stream beyond the unref.
    static void release(Playback* playback) {
        pa_stream_set_state_callback(playback->stream, nullptr, nullptr);
        pa_stream_set_write_callback(playback->stream, nullptr, nullptr);
        playback->owner->playbacks.erase(playback);
        pa_stream_unref(playback->stream);
        delete playback;
    }

    // Covers both a stream that fails and one that ends normally after onDrained() disconnects it.
    static void onStreamState(pa_stream* stream, void* userdata) {
        auto* playback = static_cast<Playback*>(userdata);
        const auto state = pa_stream_get_state(stream);
        if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) release(playback);
    }

    static void onDrained(pa_stream* stream, int, void* userdata) {
        // Disconnecting leads to the terminated state, which releases the playback.
        (void)userdata;
        pa_stream_disconnect(stream);
    }

    // Called whenever the server has room; requested is a byte count. With 1000 bytes left and
    // 4096 requested, 1000 are written and the drain starts in the same call.
    static void onWritable(pa_stream* stream, std::size_t requested, void* userdata) {
        auto* playback = static_cast<Playback*>(userdata);
        const std::size_t left = playback->samples.size() - playback->written;
        const std::size_t n = std::min(left, requested);
        if (n > 0) {
            // Without a free callback the library copies the data, so the playback may go away
            // independently of what is still queued.
            pa_stream_write(stream, playback->samples.data() + playback->written, n, nullptr, 0, PA_SEEK_RELATIVE);
            playback->written += n;
        }
        if (playback->written == playback->samples.size() && !playback->draining) {
            playback->draining = true;
            // No more data will come, so further write requests during the drain are switched off.
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            if (pa_operation* op = pa_stream_drain(stream, &Impl::onDrained, playback)) pa_operation_unref(op);
        }
    }

    // With the loop locked.
    void dropContextLocked() {
        if (!context) return;
        // Iterates over a copy, because release() erases from playbacks and would invalidate the
        // iterator.
        for (Playback* p : std::set<Playback*>(playbacks)) {
            // Callbacks off first: the context's end reports every stream's end synchronously.
            pa_stream_set_state_callback(p->stream, nullptr, nullptr);
            pa_stream_disconnect(p->stream);
            release(p);
        }
        // Cleared before the disconnect, which would otherwise report the terminated state to
        // onContextState().
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    // Returns true with a ready context, reusing the current one if it still works. connectMutex
    // is held throughout because waiting gives up the loop's lock, and a second caller could
    // otherwise step into a half-made connection.
    bool ensureConnected() {
        std::scoped_lock guard(connectMutex);
        if (!loop) {
            loop = pa_threaded_mainloop_new();
            if (!loop) return false;
            if (pa_threaded_mainloop_start(loop) < 0) {
                pa_threaded_mainloop_free(loop);
                loop = nullptr;
                return false;
            }
        }
        pa_threaded_mainloop_lock(loop);
        if (context) {
            const auto state = pa_context_get_state(context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) dropContextLocked();  // server went away
        }
        if (!context) {
            pa_proplist* props = pa_proplist_new();
            pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, options.applicationName.c_str());
            pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "com.parlovo.app");
            pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "event");
            context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), options.applicationName.c_str(),
                                                   props);
            pa_proplist_free(props);
            if (context) {
                pa_context_set_state_callback(context, &Impl::onContextState, this);
                // With NOAUTOSPAWN a missing server makes the attempt fail instead of launching
                // one.
                if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
                    dropContextLocked();
                } else {
                    // The state is read again after each wakeup, as a signal also arrives for the
                    // intermediate states on the way to ready.
                    while (true) {
                        const auto state = pa_context_get_state(context);
                        if (state == PA_CONTEXT_READY) break;
                        if (!PA_CONTEXT_IS_GOOD(state)) {
                            dropContextLocked();
                            break;
                        }
                        // Releases the loop's lock while sleeping, which lets the library's thread
                        // make progress on the connection.
                        pa_threaded_mainloop_wait(loop);
                    }
                }
            }
        }
        const bool ready = context != nullptr;
        pa_threaded_mainloop_unlock(loop);
        return ready;
    }

    // Started means that the stream's connection was requested; what happens to the stream later
    // reaches only onStreamState().
    PlayOutcome start(WavAudio audio) {
        pa_sample_spec spec{};
        spec.format = toPulse(audio.format);
        spec.rate = audio.rate;
        spec.channels = audio.channels;
        if (!pa_sample_spec_valid(&spec)) return PlayOutcome::FileUnusable;
        PlayOutcome outcome = PlayOutcome::NoSoundServer;
        pa_threaded_mainloop_lock(loop);
        // Checked again because the lock was free since ensureConnected(): the server may have
        // gone or another thread may have dropped the context.
        if (context && pa_context_get_state(context) == PA_CONTEXT_READY) {
            pa_proplist* props = pa_proplist_new();
            pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "event");
            pa_stream* stream = pa_stream_new_with_proplist(context, "Parlovo sound", &spec, nullptr, props);
            pa_proplist_free(props);
            if (stream) {
                // Lives on the heap with the samples moved in, since the callbacks need them long
                // after this function has returned.
                auto* playback = new Playback{this, stream, std::move(audio.samples)};
                playbacks.insert(playback);
                // Callbacks are set before connecting so that no state change or write request is
                // missed.
                pa_stream_set_state_callback(stream, &Impl::onStreamState, playback);
                pa_stream_set_write_callback(stream, &Impl::onWritable, playback);
                const char* sink = options.sinkName.empty() ? nullptr : options.sinkName.c_str();
                if (pa_stream_connect_playback(stream, sink, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0)
                    release(playback);  // e.g. no such sink: nothing to play to
                else
                    outcome = PlayOutcome::Started;
            }
        }
        pa_threaded_mainloop_unlock(loop);
        return outcome;
    }

    // Cuts off sounds still playing. The context goes before the loop it runs on, and the lock
    // must be released before the stop, which waits for the loop's thread.
    ~Impl() {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        dropContextLocked();
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }
};

PulseSoundPlayer::PulseSoundPlayer() : PulseSoundPlayer(Options{}) {}

// Contacts no server; the options are in place before the first connection reads them and do not
// change afterwards.
PulseSoundPlayer::PulseSoundPlayer(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

// Defined here because destroying the unique_ptr needs the complete Impl type.
PulseSoundPlayer::~PulseSoundPlayer() = default;

// The file is checked before the server, so a bad file gives FileUnusable even with no server
// running and causes no connection attempt.
PlayOutcome PulseSoundPlayer::play(const std::string& path) {
    auto bytes = readFile(path);
    if (!bytes) return PlayOutcome::FileUnusable;
    auto audio = parseWav(*bytes);
    if (!audio) return PlayOutcome::FileUnusable;
    if (!impl_->ensureConnected()) return PlayOutcome::NoSoundServer;
    return impl_->start(std::move(*audio));
}

// Opens the same connection that play() uses, so a successful check leaves it ready for the next
// sound.
bool PulseSoundPlayer::isAvailable() { return impl_->ensureConnected(); }

}  // namespace parlovo
