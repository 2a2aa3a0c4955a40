#pragma once
// A scriptable recognition server for tests: Qt's WebSocket server on 127.0.0.1 (ws, or
// wss with a given certificate), on its own thread. It records every connection's request
// path, query, headers and every frame it receives, and plays one script per connection
// (the last script repeats, or a chooser picks each connection's): results on open, after so
// much audio, after Finalize and after CloseStream; garbage and oversized frames; closing
// (with a code and reason), never closing, dropping the TCP connection; refusing the
// handshake (401 with the service's `dg-error` header and body, or any status), never
// answering it, answering slowly; reading slowly or not at all (a relay that falls behind).
//
// The messages are the live service's shapes (its documentation and SDK fixtures, reworded):
// "Results" with `start`, `duration`, `is_final`, `speech_final`, `from_finalize` and
// `channel.alternatives`; "UtteranceEnd" with `last_word_end`; "SpeechStarted" with
// `timestamp`; "Metadata" after CloseStream; "Error" with `err_code`/`err_msg` (and the older
// `message`); close codes 1000, 1001, 1008 (DATA-0000: not audio), 1011 (NET-0000: no
// results in time) with the code as the reason.
// Needs a QCoreApplication. All methods are thread-safe.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace parlovo::test {

struct PeerAction {
    enum class Kind { Text, Binary, Close, Drop, Wait };
    Kind kind = Kind::Text;
    std::string data;  // Text, Binary; Close: the reason
    int code = 1000;   // Close
    int ms = 0;        // Wait

    static PeerAction text(std::string t) { return {Kind::Text, std::move(t), 1000, 0}; }
    static PeerAction binary(std::string bytes) { return {Kind::Binary, std::move(bytes), 1000, 0}; }
    static PeerAction close(int code = 1000, std::string reason = {}) {
        return {Kind::Close, std::move(reason), code, 0};
    }
    static PeerAction drop() { return {Kind::Drop, {}, 1000, 0}; }
    static PeerAction wait(int ms) { return {Kind::Wait, {}, 1000, ms}; }
    // A "Results" message with one alternative (no timing: it covers all audio so far).
    static PeerAction result(const std::string& transcript, bool isFinal, bool fromFinalize = false);
    // The same with the audio it covers, in seconds of the connection's stream.
    static PeerAction timedResult(const std::string& transcript, bool isFinal, double start, double duration,
                                  bool speechFinal = false, bool fromFinalize = false);
    static PeerAction utteranceEnd(double lastWordEnd);
    static PeerAction speechStarted(double timestamp);
    static PeerAction metadata();
    // An "Error" message in the SDKs' shape.
    static PeerAction error(const std::string& code, const std::string& message);
};

struct PeerScript {
    enum class Handshake { Accept, Refuse401, Refuse, NeverAnswer };
    Handshake handshake = Handshake::Accept;
    // Refuse: this status, with `dg-error` = refuseBody (as the service sends it) and the
    // body. Refuse401 is Refuse with 401 and the service's INVALID_AUTH body.
    int refuseStatus = 401;
    std::string refuseBody = R"({"err_code":"INVALID_AUTH","err_msg":"Invalid credentials.","request_id":"r-1"})";
    // How the open connection is read. Slow and Stalled peers take the reading over from the
    // WebSocket server after the handshake and keep a small receive window, so that what the
    // client sends backs up in its own buffers: Slow reads about slowReadBytesPerSecond (and
    // acts on what it has read, late); Stalled reads nothing more.
    enum class Reading { Normal, Slow, Stalled };
    Reading reading = Reading::Normal;
    std::size_t slowReadBytesPerSecond = 8000;
    int acceptDelayMs = 0;
    std::vector<PeerAction> onOpen;
    // Played once the connection has received at least this many audio bytes.
    std::vector<std::pair<std::size_t, std::vector<PeerAction>>> afterAudioBytes;
    // Optional: an audio step (by its index in afterAudioBytes) also waits until this lets
    // it go; asked again with every audio message. Called on the peer's thread.
    std::function<bool(std::size_t step)> audioStepGate;
    std::vector<PeerAction> onFinalize;
    // Absent: close normally (1000) at once.
    std::optional<std::vector<PeerAction>> onCloseStream;
};

struct PeerFrame {
    bool binary = false;
    std::string data;
    bool operator==(const PeerFrame&) const = default;
};

struct PeerConnection {
    std::string path;
    std::string query;                           // as sent, without "?"
    std::map<std::string, std::string> headers;  // names in lower case
    std::vector<PeerFrame> frames;
    bool ended = false;
    // A close frame was exchanged (sent by either side; a connection that only dropped has
    // none), and the close code of that handshake.
    bool closeHandshake = false;
    int closeCode = 0;
    // The text frames received, in order.
    std::vector<std::string> texts() const;
    // Every binary frame's bytes, in order.
    std::vector<std::string> binaries() const;
};

class RecognitionPeer {
public:
    struct Tls {
        std::string certificatePath;  // PEM, for "localhost" and 127.0.0.1
        std::string keyPath;
    };
    enum class Loopback { IPv4, IPv6 };  // listens on 127.0.0.1 or on ::1
    explicit RecognitionPeer(std::vector<PeerScript> scripts, std::optional<Tls> tls = std::nullopt, int port = 0,
                             Loopback loopback = Loopback::IPv4);
    ~RecognitionPeer();
    RecognitionPeer(const RecognitionPeer&) = delete;
    RecognitionPeer& operator=(const RecognitionPeer&) = delete;

    // "ws://127.0.0.1:PORT" or "wss://localhost:PORT"; empty if it could not listen.
    std::string url() const;
    std::vector<PeerConnection> connections() const;
    // From now on each new connection's script comes from `choose` (given the connection's
    // number, from 0); it is asked once per connection, on the peer's thread.
    void setScriptChooser(std::function<PeerScript(std::size_t)> choose);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace parlovo::test
