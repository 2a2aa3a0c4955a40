// AudioCaptureManagerImpl on the PulseAudio server of scripts/test-env: speech played into
// the virtual microphone comes out as the same 16 kHz speech, the default input is switched
// for a recording and put back, and a device that disappears ends the capture cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

extern char** environ;

#include "audio/AudioCaptureManagerImpl.h"
#include "base/ThreadSerialQueue.h"
#include "fakes/LogCapture.h"
#include "fakes/TempDir.h"
#include "platform/pulse/PulseAudioSystem.h"

namespace parlovo {
namespace {

using namespace std::chrono_literals;

// Returns standard output without trailing newlines and spaces, so that "name\n" from pactl
// compares equal to "name". A command that prints nothing gives an empty string, which load()
// takes as a failure.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

std::string defaultSource() { return run("pactl get-default-source"); }
void setDefaultSource(const std::string& name) {
    ASSERT_EQ(std::system(("pactl set-default-source " + name).c_str()), 0);
}

// Modules loaded for one test and unloaded at its end.
class Modules {
public:
    ~Modules() {
        for (auto it = loaded_.rbegin(); it != loaded_.rend(); ++it) unload(*it);
    }
    // pactl prints the index of the new module; that index is the handle for unloading it later.
    std::string load(const std::string& args) {
        std::string index = run("pactl load-module " + args);
        EXPECT_FALSE(index.empty()) << args;
        loaded_.push_back(index);
        return index;
    }
    void unload(const std::string& index) {
        // std::erase returns how many entries it dropped, so pactl is called only for an index
        // that is still listed, and unloading the same one twice does nothing the second time.
        if (std::erase(loaded_, index)) std::system(("pactl unload-module " + index).c_str());
    }
    // A null sink and a source that records its monitor, with the given properties.
    std::string addSource(const std::string& name, const std::string& properties) {
        // The sink comes first because the remapped source names its monitor as master. The caller
        // gets the source's index, so a test can take the microphone away and leave the sink. In
        // the source's arguments, single quotes are for the shell and the inner double quotes keep
        // several properties together for the module.
        load("module-null-sink sink_name=" + name + "_sink rate=48000 channels=2");
        return load("module-remap-source master=" + name + "_sink.monitor source_name=" + name +
                    " 'source_properties=\"" + properties + "\"'");
    }

private:
    std::vector<std::string> loaded_;
};

// Gathers the captured audio as 16-bit samples. The mutex lets chunks arrive on one thread while
// the test waits or copies on another.
class ChunkCollector : public AudioCaptureManagerDelegate {
public:
    void audioCaptureManagerDidCapturePCMData(AudioCaptureManager&, const PCMChunk& chunk) override {
        std::scoped_lock lock(mutex_);
        // Low byte first: the bytes 0x34 0x12 become 0x1234, or 4660. The bound i + 1 leaves out
        // an odd last byte instead of reading past the chunk.
        for (std::size_t i = 0; i + 1 < chunk.size(); i += 2)
            samples_.push_back(static_cast<std::int16_t>(chunk[i] | (chunk[i + 1] << 8)));
        ++chunks_;
        cv_.notify_all();
    }
    std::vector<std::int16_t> samples() {
        std::scoped_lock lock(mutex_);
        return samples_;
    }
    // The count is the total since the collector was made, not the number of new samples, so a
    // caller wanting more adds to the present size. Returns false when the limit passes first.
    bool waitForSamples(std::size_t count, std::chrono::seconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return samples_.size() >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::int16_t> samples_;
    std::size_t chunks_ = 0;
};

std::vector<std::int16_t> readRaw(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::int16_t> s(bytes.size() / 2);
    // The casts to an unsigned byte matter where char is signed: a low byte of 0x80 would
    // otherwise be sign-extended and overwrite the high byte with ones.
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                         (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    return s;
}

// Best normalised cross-correlation of `ref` inside `signal`, and the lag where it is found.
std::pair<double, std::size_t> bestMatch(const std::vector<std::int16_t>& signal,
                                         const std::vector<std::int16_t>& ref) {
    // A recording shorter than the reference cannot contain it; the score of 0 then fails the
    // caller's threshold.
    if (signal.size() < ref.size()) return {0, 0};
    // Coarse: envelopes in blocks of 80 samples; fine: every lag around the coarse one.
    constexpr std::size_t kBlock = 80;
    // Sums the absolute samples of each block, 5 ms at 16 kHz. The remainder under one block is
    // left out, which keeps the index inside the result: 16050 samples give 200 blocks and the
    // loop ends at 16000.
    auto envelope = [](const std::vector<std::int16_t>& s) {
        std::vector<double> e(s.size() / kBlock);
        for (std::size_t i = 0; i < e.size() * kBlock; ++i) e[i / kBlock] += std::abs(double(s[i]));
        return e;
    };
    const auto es = envelope(signal), er = envelope(ref);
    std::size_t coarse = 0;
    double coarseBest = -1;
    // Compares block by block to find the rough position cheaply. The product is not normalised,
    // so it favours loud passages; the exact score is worked out only in the second pass.
    for (std::size_t lag = 0; lag + er.size() <= es.size(); ++lag) {
        double dot = 0;
        for (std::size_t i = 0; i < er.size(); ++i) dot += es[lag + i] * er[i];
        if (dot > coarseBest) coarseBest = dot, coarse = lag * kBlock;
    }
    double refEnergy = 0;
    for (auto v : ref) refEnergy += double(v) * v;
    double best = -1;
    std::size_t bestLag = 0;
    // Two blocks on either side are searched sample by sample: a coarse lag of 4000 means 3840 to
    // 4160. Near the start the lower end is held at 0, because an unsigned subtraction would wrap
    // around.
    const std::size_t from = coarse > 2 * kBlock ? coarse - 2 * kBlock : 0;
    for (std::size_t lag = from; lag <= coarse + 2 * kBlock && lag + ref.size() <= signal.size(); ++lag) {
        double dot = 0, energy = 0;
        for (std::size_t i = 0; i < ref.size(); ++i) {
            dot += double(signal[lag + i]) * ref[i];
            energy += double(signal[lag + i]) * signal[lag + i];
        }
        // Dividing by both energies makes the score independent of volume, with 1 for a perfect
        // match. The small constant keeps the divisor above zero when the window is silent, which
        // then scores 0.
        const double c = dot / std::sqrt(energy * refEnergy + 1e-9);
        if (c > best) best = c, bestLag = lag;
    }
    return {best, bestLag};
}

// Samples between the first and the last one louder than 2 % of full scale.
std::size_t soundingLength(const std::vector<std::int16_t>& s) {
    // Starting first at the size marks "nothing loud found", so silence gives 0. Loud samples at
    // 1000 and 41000 as first and last give 40001, quiet ones between them included.
    std::size_t first = s.size(), last = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (std::abs(int(s[i])) > 655) first = std::min(first, i), last = i;
    return first < s.size() ? last - first + 1 : 0;
}

class PulseAudioCapture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("PARLOVO_TEST_ENV")) GTEST_SKIP() << "needs scripts/test-env";
        // A std::string cannot take a null pointer, so these four variables must be set whenever
        // PARLOVO_TEST_ENV is.
        vmic = std::getenv("PARLOVO_VMIC_SOURCE");
        vmicSink = std::getenv("PARLOVO_VMIC_SINK");
        pipeMic = std::getenv("PARLOVO_PIPE_SOURCE");
        pipeFile = std::getenv("PARLOVO_PIPE_FILE");
        setDefaultSource(vmic);
        manager = std::make_shared<AudioCaptureManagerImpl>(audio, workers);
        manager->setDelegate(&collector);
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when there is no manager and vmic is still
        // empty; hence both checks.
        if (manager) {
            manager->stopCapture();
            manager->setDelegate(nullptr);
        }
        if (!vmic.empty()) setDefaultSource(vmic);
    }

    // Spoken text at 16 kHz mono, as reference, and as a 48 kHz stereo file to play.
    void makeSpeech() {
        const std::string wav16 = dir.path() + "/speech16.wav";
        ASSERT_EQ(std::system(("flite -voice kal16 -t 'Please type this sentence into the editor, "
                               "then save the file.' -o " +
                               wav16)
                                  .c_str()),
                  0);
        ASSERT_EQ(
            std::system(
                ("sox " + wav16 + " -t raw -e signed -b 16 -c 1 -r 16000 " + dir.path() + "/reference.raw").c_str()),
            0);
        // Played at another rate and channel count than the reference, so the capture has to
        // convert both before the two can match.
        ASSERT_EQ(std::system(("sox " + wav16 + " -r 48000 -c 2 " + dir.path() + "/speech48.wav").c_str()), 0);
        reference = readRaw(dir.path() + "/reference.raw");
        ASSERT_GT(reference.size(), 16000u);
    }

    test::TempDir dir;
    test::LogCapture log;
    std::shared_ptr<PulseAudioSystem> audio = std::make_shared<PulseAudioSystem>();
    std::shared_ptr<ThreadWorkerPool> workers = std::make_shared<ThreadWorkerPool>(1);
    // Declared before the manager, so that the fixture lets go of the manager before the collector
    // it reports to is destroyed.
    ChunkCollector collector;
    std::shared_ptr<AudioCaptureManagerImpl> manager;
    std::string vmic, vmicSink, pipeMic, pipeFile;
    std::vector<std::int16_t> reference;
};

TEST_F(PulseAudioCapture, SpeechPlayedIntoTheVirtualMicrophoneArrivesFaithfullyAt16kHz) {
    makeSpeech();

    manager->startCapture();
    ASSERT_TRUE(manager->isCapturing());
    ASSERT_TRUE(collector.waitForSamples(1600));  // audio flows before the speech starts
    ASSERT_EQ(std::system(("paplay -d " + vmicSink + " " + dir.path() + "/speech48.wav").c_str()), 0);
    // Asks for 8000 samples beyond those already here, half a second at 16 kHz. The result is not
    // checked, because the comparisons below decide whether the end of the speech arrived.
    collector.waitForSamples(collector.samples().size() + 8000);  // the tail reaches us
    manager->stopCapture();

    const auto captured = collector.samples();
    const auto [similarity, lag] = bestMatch(captured, reference);
    EXPECT_GT(similarity, 0.97) << "at lag " << lag;
    // Converted before subtracting: as unsigned sizes, a capture shorter than the reference would
    // wrap to a huge number. The limit of 341 samples is about 21 ms.
    const double lengthDifference = double(soundingLength(captured)) - double(soundingLength(reference));
    EXPECT_LE(std::fabs(lengthDifference), 341) << "captured " << soundingLength(captured) << " samples of sound";
    EXPECT_TRUE(log.contains("AudioCapture: format=48000.0Hz/2ch"));
}

TEST_F(PulseAudioCapture, PipeMicrophoneAt16kHzArrivesBitExact) {
    makeSpeech();
    manager->setPreferredDeviceID(PulseAudioSystem::deviceID(pipeMic));

    manager->startCapture();
    ASSERT_TRUE(manager->isCapturing());
    // Opened once the capture is running, so that the first samples written are already being
    // recorded.
    const int fd = ::open(pipeFile.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const auto* bytes = reinterpret_cast<const char*>(reference.data());
    std::size_t left = reference.size() * 2;
    while (left > 0) {
        // A write may accept fewer bytes than offered, so the pointer and the remaining count move
        // on by what was really taken.
        const ssize_t n = ::write(fd, bytes, left);
        ASSERT_GT(n, 0);
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
    // All but the remainder under 20 ms, which is handed over at stop.
    EXPECT_TRUE(collector.waitForSamples(reference.size() / 320 * 320));
    // Must come before the samples are read. With 50000 reference samples the wait covers 156 *
    // 320 = 49920, and the last 80 arrive through this call.
    manager->stopCapture();

    const auto captured = collector.samples();
    // Requires one unbroken run equal to the reference, so a single lost, repeated or altered
    // sample fails the test; extra samples before or after it do not.
    auto it = std::search(captured.begin(), captured.end(), reference.begin(), reference.end());
    EXPECT_NE(it, captured.end()) << "captured " << captured.size() << " samples, none holding the reference intact";
    EXPECT_TRUE(log.contains("AudioCapture: format=16000.0Hz/1ch"));
}

TEST_F(PulseAudioCapture, DefaultInputIsSwitchedForTheRecordingAndPutBack) {
    setDefaultSource(pipeMic);  // the built-in microphone is the virtual one

    manager->startCapture();
    // Has to be read between start and stop, while the switch is in force.
    const std::string during = defaultSource();
    manager->stopCapture();

    EXPECT_EQ(during, vmic);
    EXPECT_EQ(defaultSource(), pipeMic);
    EXPECT_TRUE(
        log.contains("AudioCapture: using built-in mic (" + std::to_string(PulseAudioSystem::deviceID(vmic)) + ")"));
}

TEST_F(PulseAudioCapture, BluetoothMicrophoneIsAvoidedAndItsDefaultNotRestored) {
    Modules modules;
    modules.addSource("parlovo_test_headset", "device.description=Test_Headset device.bus=bluetooth");
    const std::uint32_t headset = PulseAudioSystem::deviceID("parlovo_test_headset");
    const auto devices = AudioDevicePolicy(*audio).availableInputDevices();
    // Compares the whole entry, including the flag that device.bus=bluetooth must produce. Without
    // that flag the rest of the test would prove nothing about headsets, so it ends here.
    ASSERT_NE(std::find(devices.begin(), devices.end(), AudioInputDevice{headset, "Test_Headset", true}),
              devices.end());
    // The headset is both the system default and the preference, so the manager has to turn it
    // down on both counts. Unlike the pipe microphone in the previous test, it must not come back
    // as default after the stop.
    setDefaultSource("parlovo_test_headset");
    manager->setPreferredDeviceID(headset);

    manager->startCapture();
    const std::string during = defaultSource();
    EXPECT_TRUE(collector.waitForSamples(1600));
    manager->stopCapture();

    EXPECT_EQ(during, vmic);
    EXPECT_EQ(defaultSource(), vmic);
    EXPECT_TRUE(log.contains("AudioCapture: preference is Bluetooth (" + std::to_string(headset) +
                             ") — using built-in mic instead"));
}

TEST_F(PulseAudioCapture, DeviceUnpluggedMidRecordingEndsTheCaptureAndRestoresTheDefault) {
    Modules modules;
    const std::string source = modules.addSource("parlovo_test_usb", "device.description=Test_USB_Mic device.bus=usb");
    manager->setPreferredDeviceID(PulseAudioSystem::deviceID("parlovo_test_usb"));
    manager->startCapture();
    ASSERT_TRUE(manager->isCapturing());
    ASSERT_TRUE(collector.waitForSamples(1600));
    EXPECT_EQ(defaultSource(), "parlovo_test_usb");

    modules.unload(source);
    // The removal reaches the manager some time after pactl returns, so this polls for up to 100 *
    // 50 ms = 5 seconds and goes on as soon as the capture has ended.
    for (int i = 0; i < 100 && manager->isCapturing(); ++i) std::this_thread::sleep_for(50ms);

    EXPECT_FALSE(manager->isCapturing());
    EXPECT_TRUE(log.contains("AudioCapture: capture ended — the recording device was removed"));
    EXPECT_EQ(defaultSource(), vmic);
    manager->startCapture();  // the next recording works again
    EXPECT_TRUE(manager->isCapturing());
}

// Points libpulse at a server address for the lifetime of the object.
class PulseServerOverride {
public:
    // Must exist before the PulseAudioSystem that should use the address. The old value is copied
    // first, because setenv may invalidate the pointer getenv returned.
    explicit PulseServerOverride(const char* address) {
        if (const char* p = std::getenv("PULSE_SERVER")) previous_ = p;
        ::setenv("PULSE_SERVER", address, 1);
    }
    ~PulseServerOverride() {
        if (previous_)
            ::setenv("PULSE_SERVER", previous_->c_str(), 1);
        else
            ::unsetenv("PULSE_SERVER");
    }

private:
    // Empty means the variable was not set at all, which the destructor restores by unsetting it
    // rather than by leaving an empty value.
    std::optional<std::string> previous_;
};

TEST(PulseAudioWithoutServer, StartLogsWhyAndDeliversNothing) {
    PulseServerOverride noServer("unix:/nonexistent/parlovo-no-server");
    test::LogCapture log;
    auto audio = std::make_shared<PulseAudioSystem>();
    ChunkCollector collector;
    auto workers = std::make_shared<ThreadWorkerPool>(1);
    auto manager = std::make_shared<AudioCaptureManagerImpl>(audio, workers);
    manager->setDelegate(&collector);

    manager->startCapture();
    manager->stopCapture();

    EXPECT_FALSE(audio->isAvailable());
    EXPECT_TRUE(audio->inputDevices().empty());
    // Comparing the complete list also shows that stopping after a failed start, and the two
    // queries above, log nothing.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "AudioCapture: no built-in mic, using system default",
                  "AudioCapture: failed to start engine: cannot reach the sound server (Connection refused)"}));
    EXPECT_TRUE(collector.samples().empty());
}

}  // namespace
}  // namespace parlovo

namespace parlovo {
namespace {

// A second PulseAudio server of this test's own (its own socket and runtime folder) with a
// virtual microphone, so that it can be ended mid-recording without disturbing other tests.
class PrivatePulseServer {
public:
    explicit PrivatePulseServer(const std::string& dir) : socket_(dir + "/native") {
        // The stream is a temporary, so the script is flushed and closed at the end of this
        // statement, before the server is started on it.
        std::ofstream(dir + "/server.pa")
            << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket_
            << "\nload-module module-null-sink sink_name=private_sink\n"
               "load-module module-remap-source master=private_sink.monitor "
               "source_name=private_mic source_properties=device.form_factor=internal\n"
               "set-default-source private_mic\n";
        // Without the session bus: the desktop's server already holds PulseAudio's bus name.
        std::vector<std::string> env;
        // The inherited runtime folder is filtered out because its replacement is appended below;
        // otherwise the variable would appear twice.
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("XDG_RUNTIME_DIR=", 0) != 0 && entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("XDG_RUNTIME_DIR=" + dir);
        std::vector<std::string> args = {"pulseaudio",
                                         "--daemonize=no",
                                         "--exit-idle-time=-1",
                                         "--use-pid-file=no",
                                         "-n",
                                         "-F",
                                         dir + "/server.pa",
                                         "--log-target=file:" + dir + "/pulse.log"};
        // These pointers reach into the strings of args and env, so neither vector may change
        // until the spawn is done. Both arrays end with a null pointer, as the call expects.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        for (auto& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        // posix_spawnp returns an error number instead of setting errno. With pid_ at -1, the wait
        // below ends at once and running() is false.
        if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        for (int i = 0; i < 100 && pid_ > 0 && ::access(socket_.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(50ms);
    }
    ~PrivatePulseServer() { stop(); }
    std::string address() const { return "unix:" + socket_; }
    // The process id is checked too, since the socket file can outlast a killed server.
    bool running() const { return pid_ > 0 && ::access(socket_.c_str(), F_OK) == 0; }
    void stop() {
        // Lets the destructor call this again after a test has done so. It also keeps -1 away from
        // kill, where it would mean every process we may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);  // like a crash: no goodbye to the clients
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    std::string socket_;
    pid_t pid_ = -1;
};

TEST(PulseAudioServerGone, MidRecordingEndsTheCaptureCleanly) {
    if (!std::getenv("PARLOVO_TEST_ENV")) GTEST_SKIP() << "needs scripts/test-env";
    test::TempDir dir;
    PrivatePulseServer server(dir.path());
    ASSERT_TRUE(server.running());
    // Set after the server is up and before the audio system is created, so that the client
    // connects to this server and not to the shared one.
    PulseServerOverride useIt(server.address().c_str());
    test::LogCapture log;
    auto audio = std::make_shared<PulseAudioSystem>();
    ChunkCollector collector;
    auto workers = std::make_shared<ThreadWorkerPool>(1);
    auto manager = std::make_shared<AudioCaptureManagerImpl>(audio, workers);
    manager->setDelegate(&collector);
    manager->startCapture();
    ASSERT_TRUE(manager->isCapturing()) << ::testing::PrintToString(log.lines());

    server.stop();
    // The manager learns of the loss through its broken connection, so the end is awaited for up
    // to 5 seconds.
    for (int i = 0; i < 100 && manager->isCapturing(); ++i) std::this_thread::sleep_for(50ms);

    EXPECT_FALSE(manager->isCapturing());
    EXPECT_TRUE(log.contains("AudioCapture: capture ended — the connection to the sound server was lost"));
    manager->stopCapture();  // nothing left to do, and no hang
    manager->setDelegate(nullptr);
}

}  // namespace
}  // namespace parlovo
