// parlovoctl devices | record: the microphones as the program sees them, and a recording
// streamed to standard output exactly as the program would send it (16 kHz mono s16le).
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <sstream>

#include "Commands.h"
#include "audio/AudioCaptureManagerImpl.h"
#include "base/DiagnosticLog.h"
#include "base/Names.h"
#include "base/ThreadSerialQueue.h"
#include "platform/desktop/FileUserDefaults.h"
#include "platform/desktop/JournalSystemLog.h"
#include "platform/pulse/PulseAudioSystem.h"

namespace parlovo::ctl {

namespace {

// Ten digits at most fit easily into 64 bits, so stoull cannot overflow; max does the rest:
// 4294967295 passes as a device ID, 4294967296 does not. out may be overwritten even when the
// answer is false.
bool parseUnsigned(const std::string& text, std::uint64_t max, std::uint64_t& out) {
    if (text.empty() || text.size() > 10 || !std::all_of(text.begin(), text.end(), ::isdigit)) return false;
    out = std::stoull(text);
    return out <= max;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        // A signal before any byte was written is no error, so the write is tried again. A short
        // write continues with the remainder below, and a return of 0 counts as failure, so the
        // loop cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Collects the chunks on the capture thread; the command's thread writes them out, so a
// slow reader never holds up the capture thread.
class ChunkQueue : public AudioCaptureManagerDelegate {
public:
    void audioCaptureManagerDidCapturePCMData(AudioCaptureManager&, const PCMChunk& chunk) override {
        {
            std::scoped_lock lock(mutex_);
            chunks_.push_back(chunk);
        }
        // Notified after the lock is released, so the woken thread does not run straight into it.
        ready_.notify_one();
    }
    // Hands over the whole backlog in one swap, so the lock is not held while the chunks are
    // written out. If nothing comes within the wait the result is empty; a wait of 0 just collects
    // what is there.
    std::deque<PCMChunk> take(std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, wait, [this] { return !chunks_.empty(); });
        std::deque<PCMChunk> out;
        out.swap(chunks_);
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<PCMChunk> chunks_;
};

std::string seconds(double s) {
    std::ostringstream o;
    o << std::fixed << std::setprecision(1) << s << " s";
    return o.str();
}

}  // namespace

int runDevices(const Args& args) {
    if (!args.empty()) return fail("usage: parlovoctl devices", 2);
    logToStandardError();
    PulseAudioSystem audio;
    if (!audio.isAvailable()) return fail("cannot reach the sound server");
    const auto defaultId = audio.defaultInputDevice();
    std::vector<AudioSourceInfo> devices;
    for (const auto& d : audio.inputDevices())
        if (d.channels > 0 && !d.name.empty()) devices.push_back(d);
    if (devices.empty()) {
        // Having no devices is a valid answer: the note goes to standard error and the status
        // stays 0.
        std::cerr << "parlovoctl: no input devices\n";
        return 0;
    }
    // 4 is the length of the heading NAME, the least the column may be.
    std::size_t nameWidth = 4;
    for (const auto& d : devices) nameWidth = std::max(nameWidth, d.name.size());
    std::cout << std::left << "  " << std::setw(11) << "ID"
              << "  " << std::setw(int(nameWidth)) << "NAME"
              << "  BLUETOOTH  BUILT-IN\n";
    for (const auto& d : devices)
        std::cout << (defaultId == d.id ? "* " : "  ") << std::setw(11) << d.id << "  " << std::setw(int(nameWidth))
                  << d.name << "  " << std::setw(9) << (d.isBluetooth ? "yes" : "no") << "  "
                  << (d.isBuiltIn ? "yes" : "no") << "\n";
    std::cout << "(* the system default input)\n";
    return 0;
}

int runRecord(const Args& args) {
    std::uint64_t wantedSeconds = 0;
    std::optional<std::uint32_t> device;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::uint64_t value = 0;
        // A value of 0 falls through to the usage error, so a wantedSeconds of 0 after the loop
        // can only mean that the option was missing.
        if (args[i] == "--seconds" && i + 1 < args.size() && parseUnsigned(args[i + 1], 3600, value) && value > 0) {
            wantedSeconds = value;
            ++i;
        } else if (args[i] == "--device" && i + 1 < args.size() && parseUnsigned(args[i + 1], 0xffffffffu, value)) {
            device = static_cast<std::uint32_t>(value);
            ++i;
        } else {
            return fail("usage: parlovoctl record --seconds N [--device ID] > out.raw  (N: 1 to 3600)", 2);
        }
    }
    if (wantedSeconds == 0) return fail("usage: parlovoctl record --seconds N [--device ID] > out.raw", 2);
    if (::isatty(STDOUT_FILENO))
        return fail("standard output is a terminal; redirect the audio to a file (> out.raw)", 2);
    // With SIGPIPE ignored, a reader that goes away makes write fail instead of killing the
    // process, so the capture is still stopped and the failure reported.
    std::signal(SIGPIPE, SIG_IGN);
    logToStandardError();

    // Without --device, the microphone chosen in the program's preferences.
    if (!device) {
        FileUserDefaults defaults(FileUserDefaults::defaultPath());
        // Device 0 is used when nothing is stored or the number is outside 1 to 4294967295.
        const auto stored = defaults.getInt(names::kInputDeviceKey);
        device = stored && *stored > 0 && *stored <= 0xffffffffLL ? static_cast<std::uint32_t>(*stored) : 0;
    }

    auto audio = std::make_shared<PulseAudioSystem>();
    auto workers = std::make_shared<ThreadWorkerPool>(1);
    // Declared before the manager that calls it and detached on both ways out below, as the
    // manager gets a plain pointer.
    ChunkQueue queue;
    auto manager = std::make_shared<AudioCaptureManagerImpl>(audio, workers);
    manager->setDelegate(&queue);
    manager->setPreferredDeviceID(*device);

    manager->startCapture();
    if (!manager->isCapturing()) {
        manager->setDelegate(nullptr);
        return fail("the recording did not start (see the log lines above)");
    }

    // Progress goes to standard error, as standard output carries the audio: a line redrawn in
    // place on a terminal, separate lines otherwise.
    const bool interactive = ::isatty(STDERR_FILENO);
    // 16000 samples of 2 bytes per second: 10 seconds are 320000 bytes, with the wall-clock limit
    // at 15 seconds.
    const std::uint64_t wantedBytes = wantedSeconds * 16000 * 2;
    // Audio time decides the length; the wall-clock limit only guards against a silent device.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(wantedSeconds + 5);
    std::uint64_t bytes = 0;
    double lastReport = 0;
    bool writeFailed = false;
    // After the first failed write the rest is dropped. bytes counts whole chunks that were
    // written, so the total can end above wantedBytes.
    auto writeOut = [&](std::deque<PCMChunk> chunks) {
        for (const auto& c : chunks) {
            if (writeFailed) return;
            if (!writeAll(STDOUT_FILENO, c.data(), c.size()))
                writeFailed = true;
            else
                bytes += c.size();
        }
    };
    while (bytes < wantedBytes && !writeFailed && manager->isCapturing() && std::chrono::steady_clock::now() < giveUp) {
        // The wait is capped at 100 ms so that the loop conditions are checked again even when no
        // audio arrives.
        writeOut(queue.take(std::chrono::milliseconds(100)));
        const double done = double(bytes) / 32000.0;
        if (done - lastReport >= (interactive ? 0.1 : 1.0)) {
            lastReport = done;
            if (interactive)
                std::cerr << "\rparlovoctl: recording " << seconds(done) << " of " << seconds(double(wantedSeconds))
                          << std::flush;
            else
                std::cerr << "parlovoctl: recorded " << seconds(done) << "\n";
        }
    }
    // Must be read before stopCapture, after which a capture that broke off could not be told from
    // one stopped here.
    const bool endedByItself = !manager->isCapturing();
    manager->stopCapture();
    writeOut(queue.take(std::chrono::milliseconds(0)));  // what arrived before the stop
    manager->setDelegate(nullptr);
    if (interactive) std::cerr << "\n";

    if (writeFailed) return fail("cannot write the audio to standard output");
    std::cerr << "parlovoctl: recorded " << seconds(double(bytes) / 32000.0) << " (" << bytes
              << " bytes of 16 kHz mono s16le)\n";
    // Zero bytes is also less than wanted, so the narrower cause is tested first.
    if (bytes == 0) return fail("no audio arrived from the microphone");
    if (endedByItself) return fail("the recording ended early (see the log lines above)");
    if (bytes < wantedBytes) return fail("the microphone delivered less audio than asked for");
    return 0;
}

}  // namespace parlovo::ctl
