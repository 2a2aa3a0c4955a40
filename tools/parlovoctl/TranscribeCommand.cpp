// parlovoctl transcribe: streams a WAV file through the program's recognition connection,
// transcript assembler and custom dictionary; interim text goes to standard error, the
// assembled transcript to standard output. After the file, it waits for the service's last
// results for as long as they keep coming (the time-out counts from the last one), and exits
// with a failure status when the stream had to be cut off or the connection was lost.
#include <QCoreApplication>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "Commands.h"
#include "app/DeploymentSettings.h"
#include "base/DiagnosticLog.h"
#include "base/ThreadSerialQueue.h"
#include "platform/desktop/FileUserDefaults.h"
#include "platform/desktop/XdgPaths.h"
#include "platform/qt/NetworkThread.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtWebSocketClient.h"
#include "recognition/CustomDictionary.h"
#include "recognition/DeepgramWebSocketImpl.h"
#include "recognition/LanguageManager.h"
#include "recognition/TranscriptAssemblerImpl.h"

namespace parlovo::ctl {

namespace {

// Reads a WAV file, sends its samples in timed pieces over the recognition connection and prints
// the assembled transcript. runTranscribe settles the arguments, token and file first, then queues
// all the audio and a final finalize() on the main queue and enters the event loop. Session feeds
// results to the assembler and ends the loop when the connection closes. OpenWatchingFactory wraps
// the sockets to learn whether one ever opened. The exit status is worked out after the loop from
// that flag, Session's flags and the connection's lastEnd().
struct Wav {
    std::vector<std::uint8_t> pcm;
};

// Builds the little-endian value byte by byte, whatever the pointer's alignment: 80 3e 00 00 gives
// 0x3e80, 16000. The cast keeps the top byte from being shifted into the sign bit of an int.
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Accepts 16 kHz mono 16-bit PCM only; the error names what the file holds.
Result<Wav> readWav(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Result<Wav>::failure(path + ": cannot be read: " + std::strerror(errno));
    // The extra parentheses around the first iterator stop this from being parsed as a function
    // declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return Result<Wav>::failure(path + ": not a WAV file (no RIFF/WAVE header)");
    bool haveFormat = false;
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    // The chunks start after the 12 bytes of RIFF, size and WAVE; the size field there is not
    // consulted, the loop goes by the bytes really read.
    std::size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        const std::uint8_t* chunk = bytes.data() + pos;
        std::uint64_t size = le32(chunk + 4);
        std::size_t body = pos + 8;
        std::size_t available = bytes.size() - body;
        // A format chunk needs its 16 basic bytes both declared and present; a shorter one is
        // skipped like an unknown chunk, and the file then counts as having no format. Offsets are
        // from the chunk's start, so the body begins at 8.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16 && available >= 16) {
            format = le16(chunk + 8);
            channels = le16(chunk + 10);
            rate = le32(chunk + 12);
            bits = le16(chunk + 22);
            // WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes are the real tag.
            if (format == 0xFFFE && size >= 40 && available >= 40) format = le16(chunk + 32);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Without the format the samples cannot be checked, so a file in this order is refused
            // and not searched further.
            if (!haveFormat) return Result<Wav>::failure(path + ": the data chunk comes before the format chunk");
            std::string found = std::to_string(rate) + " Hz, " + std::to_string(channels) +
                                (channels == 1 ? " channel, " : " channels, ") + std::to_string(bits) + "-bit " +
                                (format == 1   ? "PCM"
                                 : format == 3 ? "float"
                                               : "format " + std::to_string(format));
            if (format != 1 || channels != 1 || rate != 16000 || bits != 16)
                return Result<Wav>::failure(path + ": expected 16000 Hz, 1 channel, 16-bit PCM; found " + found);
            // The declared size may exceed what the file holds, as in a recording cut short; only
            // the bytes present are taken.
            std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(size, available));
            // Drops half a sample at the end: 5001 bytes become 5000.
            length -= length % 2;
            return Wav{std::vector<std::uint8_t>(bytes.begin() + body, bytes.begin() + body + length)};
        }
        // Chunks are padded to an even length, and the padding is not counted in the size: a
        // 5-byte body at 20 puts the next chunk at 26.
        pos = body + static_cast<std::size_t>(size) + (size & 1);
    }
    return Result<Wav>::failure(path + ": no " + std::string(haveFormat ? "data" : "format") + " chunk");
}

// Remembers whether any connection of the session opened, so that a session that never
// reached the service ends with a failure status.
class OpenWatchingFactory : public WebSocketFactory {
public:
    explicit OpenWatchingFactory(std::shared_ptr<WebSocketFactory> inner) : inner_(std::move(inner)) {}
    // Each new client shares the one flag, so an opening on any attempt counts, a reconnection
    // included.
    std::shared_ptr<WebSocketClient> create() override { return std::make_shared<Client>(inner_->create(), opened_); }
    bool anyOpened() const { return opened_->load(); }

private:
    // Stands between the socket and the real delegate, passing each event on. It holds the target
    // weakly, as the socket does its delegate: once the target is gone, events are dropped.
    struct Relay : WebSocketClientDelegate {
        std::weak_ptr<WebSocketClientDelegate> target;
        std::shared_ptr<std::atomic<bool>> opened;
        void webSocketDidOpen() override {
            opened->store(true);
            if (auto t = target.lock()) t->webSocketDidOpen();
        }
        void webSocketDidReceiveText(const std::string& s) override {
            if (auto t = target.lock()) t->webSocketDidReceiveText(s);
        }
        void webSocketDidReceiveBinary(const std::vector<std::uint8_t>& d) override {
            if (auto t = target.lock()) t->webSocketDidReceiveBinary(d);
        }
        void webSocketHandshakeRefused(int status) override {
            if (auto t = target.lock()) t->webSocketHandshakeRefused(status);
        }
        void webSocketDidClose(int c, const std::string& r, bool e) override {
            if (auto t = target.lock()) t->webSocketDidClose(c, r, e);
        }
    };
    // Forwards calls to the real socket but puts the relay in the delegate's place. It owns the
    // relay because the inner socket receives it only as a weak pointer; without this member the
    // relay would be gone at once and no event would arrive.
    struct Client : WebSocketClient {
        Client(std::shared_ptr<WebSocketClient> inner, std::shared_ptr<std::atomic<bool>> opened)
            : inner(std::move(inner)), relay(std::make_shared<Relay>()) {
            relay->opened = std::move(opened);
        }
        void open(const WebSocketRequest& r, std::weak_ptr<WebSocketClientDelegate> d) override {
            // Set before the inner open(), so that even the earliest event finds its target.
            relay->target = std::move(d);
            inner->open(r, relay);
        }
        void sendText(const std::string& t, WebSocketSendCompletion c) override { inner->sendText(t, std::move(c)); }
        void sendBinary(std::vector<std::uint8_t> d, WebSocketSendCompletion c) override {
            inner->sendBinary(std::move(d), std::move(c));
        }
        void close(int code) override { inner->close(code); }
        std::shared_ptr<WebSocketClient> inner;
        std::shared_ptr<Relay> relay;
    };
    std::shared_ptr<WebSocketFactory> inner_;
    // Shared with the relays, so the flag stays valid for one that outlives the factory, and
    // atomic, so it may be set on another thread than the one that reads it.
    std::shared_ptr<std::atomic<bool>> opened_ = std::make_shared<std::atomic<bool>>(false);
};

// Links the connection to the assembler and the event loop. `finalized` records that the end of
// the stream was asked for, `closed` that the loop was told to stop; runTranscribe reads
// `finalized` and `authError` afterwards to choose the exit status.
class Session : public DeepgramWebSocketDelegate {
public:
    explicit Session(TranscriptAssemblerImpl& assembler) : assembler_(assembler) {}
    void deepgramWebSocketDidReceiveTranscript(DeepgramWebSocket&, const std::string& text, bool isFinal) override {
        // Empty results still go to the assembler; only the progress line is left out for them.
        assembler_.addResult(text, isFinal);
        if (!text.empty()) std::cerr << (isFinal ? "final: " : "interim: ") << text << "\n";
    }
    void deepgramWebSocketDidReceiveAuthError(DeepgramWebSocket& connection) override {
        authError = true;
        std::cerr << "parlovoctl: the service refused the token\n";
        // No other token to try: the stream ends here.
        finalized = true;
        // `finalized` is set before this call, so the task queued for the end of the audio finds
        // it and does not finalize again.
        connection.finalize();
    }
    void deepgramWebSocketDidClose(DeepgramWebSocket&) override {
        // Only the first close stops the loop. The 0 is merely the loop's return value, which
        // runTranscribe ignores.
        if (closed) return;
        closed = true;
        QCoreApplication::exit(0);
    }
    bool authError = false;
    bool closed = false;
    bool finalized = false;

private:
    TranscriptAssemblerImpl& assembler_;
};

}  // namespace

// The token is taken from --token-stdin, else --token, else the environment, else the stored
// session. Arguments and file are checked before the stored token is asked for, since that may
// mean refreshing it.
int runTranscribe(const Args& args) {
    static const char* const usage =
        "usage: parlovoctl transcribe FILE.wav [--language CODE] [--token-stdin] [--fast] "
        "(or the token in $PARLOVO_TOKEN)";
    std::string file, language, token;
    bool fast = false, tokenFromStdin = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // An option that lacks its value fails this test and ends up as an unknown option below.
        if (args[i] == "--language" && i + 1 < args.size())
            language = args[++i];
        else if (args[i] == "--token" && i + 1 < args.size()) {
            // Kept for old scripts: every local user can read a command line.
            std::cerr << "parlovoctl: warning: --token shows the token to every user of this computer; "
                         "use --token-stdin or $PARLOVO_TOKEN\n";
            token = args[++i];
        } else if (args[i] == "--token-stdin")
            tokenFromStdin = true;
        else if (args[i] == "--fast")
            fast = true;
        else if (!args[i].empty() && args[i][0] == '-')
            return fail("unknown option: " + args[i], 2);
        else if (file.empty())
            file = args[i];
        else
            return fail(usage, 2);
    }
    if (file.empty()) return fail(usage, 2);
    if (tokenFromStdin) {
        // One line; surrounding white space (a trailing line break) is not part of a token.
        std::getline(std::cin, token);
        while (!token.empty() && std::isspace(static_cast<unsigned char>(token.back()))) token.pop_back();
        while (!token.empty() && std::isspace(static_cast<unsigned char>(token.front()))) token.erase(0, 1);
        if (token.empty()) return fail("--token-stdin: no token on standard input", 2);
    } else if (const char* env = std::getenv("PARLOVO_TOKEN"); token.empty() && env && *env) {
        token = env;
    }
    auto wav = readWav(file);
    if (!wav) return fail(wav.error(), 2);
    if (token.empty()) {
        // Without a token given, the signed-in session's token (refreshed when due).
        if (int status = validStoredToken(token); status != 0) return status;
    }
    auto settings = DeploymentSettings::load(xdg::configHome());
    if (!settings) return fail(settings.error());

    // Standard output carries only the transcript: the log and the connection's own lines
    // go to standard error.
    logToStandardError();

    auto defaults = std::make_shared<FileUserDefaults>(FileUserDefaults::defaultPath());
    // Both get the defaults before their shared() is used, here for the language and later in the
    // lambdas for the dictionary.
    CustomDictionary::configure(defaults);
    LanguageManager::configure(defaults);
    if (language.empty()) language = LanguageManager::shared().currentLanguage();

    int argc = 1;
    char name[] = "parlovoctl";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QtMainQueue mainQueue;
    NetworkThread network;
    // The connection is handed pointers to this queue and to mainQueue; as both are declared
    // earlier, they are destroyed after it.
    ThreadSerialQueue background("com.parlovo.recognition.reconnect");
    auto factory = std::make_shared<OpenWatchingFactory>(
        std::make_shared<QtWebSocketFactory>(network, settings.value().caCertificates));
    TranscriptAssemblerImpl assembler([] { return CustomDictionary::shared().compiled(); });
    Session session(assembler);
    auto connection = DeepgramWebSocketImpl::create(
        {settings.value().relayURL, settings.value().deepgramURL},
        {&mainQueue, &background, factory, defaults, [] { return CustomDictionary::shared().keyterms(); },
         [](const std::string& line) { std::cerr << line << "\n"; }});
    // Delegate, token and language are all in place before connect(), so the first attempt already
    // uses them.
    connection->setDelegate(&session);
    connection->setFinalizeTimeoutCountsFromLastResult(true);
    connection->setUseProxy(true);
    connection->setAuthToken(token);
    connection->setLanguage(language);
    connection->connect();

    // 100 ms of audio per message, paced in real time unless --fast.
    constexpr std::size_t chunkBytes = 3200;
    const auto& pcm = wav.value().pcm;
    // Rounds up so that a short last piece is sent too: 8000 bytes give 3 chunks, of 3200, 3200
    // and 1600. Without audio there are none, and finalize() is queued with no delay.
    std::size_t chunks = (pcm.size() + chunkBytes - 1) / chunkBytes;
    for (std::size_t i = 0; i < chunks; ++i) {
        std::vector<std::uint8_t> chunk(pcm.begin() + i * chunkBytes,
                                        pcm.begin() + std::min(pcm.size(), (i + 1) * chunkBytes));
        // All delays count from now, not from the previous chunk: chunk 30 goes out after 3
        // seconds. With --fast every delay is 0, and the order of the audio then rests on the
        // queue keeping the order of posting.
        mainQueue.postAfter(Seconds{fast ? 0 : 0.1 * static_cast<double>(i)},
                            [&connection, chunk = std::move(chunk)] { connection->sendAudio(chunk); });
    }
    // One step after the last chunk, so the end is announced behind all the audio.
    mainQueue.postAfter(Seconds{fast ? 0 : 0.1 * static_cast<double>(chunks)}, [&] {
        if (session.finalized) return;
        session.finalized = true;
        connection->finalize();
    });
    app.exec();
    // Read before disconnect(), so that it tells how the stream ended and not how it was torn
    // down.
    const RecognitionEnd end = connection->lastEnd();
    connection->disconnect();
    connection->setDelegate(nullptr);

    // These two failures come before the transcript is printed and leave standard output empty.
    if (!factory->anyOpened()) return fail("could not connect to the recognition service");
    if (session.authError) return fail("the recognition service refused the token");
    // What was recognised is printed also when the stream was cut: the status says it is partial.
    std::cout << assembler.fullTranscript() << std::endl;
    // Not finalized means the connection closed while audio was still waiting to be sent, for
    // example at chunk 10 of 50.
    if (!session.finalized || end == RecognitionEnd::Lost)
        return fail("the connection to the recognition service was lost: the transcript may be incomplete");
    if (end == RecognitionEnd::CutOff)
        return fail(
            "the recognition service stopped answering before its last results: the transcript may be "
            "incomplete");
    return 0;
}

}  // namespace parlovo::ctl
