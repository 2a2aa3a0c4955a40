// A recognition server for the end-to-end tests, over the scriptable test peer: each
// connection gets an interim result once some audio has arrived, the final TEXT after
// "Finalize", and a normal close after "CloseStream". With --auth-error N, the Nth
// connection (from 1) is also told its token was refused, after the first half second of
// audio, as the service does when a token expires mid-session. With --first-reading, the
// first connection is a relay that falls behind: it reads slowly or stops reading, and never
// answers; the connections after it behave as above. A second --text (and more) is the text
// of the next connection (and so on; the last one stays). With --paced "A|B|C", the finals
// come while the user still speaks instead: A once PACED_BYTES of audio have arrived
// (default 96000, three seconds), B after twice as much, and so on; the last one after
// "Finalize". TEXT is then all of them joined by spaces. With --paced-gate DIR, each of
// them also waits for the file DIR/N (N from 1) to exist, so that a test says when. With
// --paced-from N, only the Nth connection (from 1) and those after it are paced; the ones
// before say TEXT (which must then be given) after "Finalize". With --scenario-file FILE,
// each new connection reads FILE for the name of a failure scenario (the service's real
// message shapes and order) and plays that scenario's script for its first, second, ...
// connection (counted afresh when the name changes):
//   normal         as above
//   break          a final, an interim, an Error and close 1011 after half a second of audio;
//                  the next connection recognises the interim's words again and, at the
//                  stop, "Third part."
//   refused-1008   an interim "Hello" after half a second of audio, then close 1008
//                  (DATA-0000), on every connection
//   withdrawn      an interim "Yeah." and, at the stop, an empty final
//   token-refused  the first handshake refused with 401 (INVALID_AUTH, dg-error); then as
//                  normal
//   token-refused-always   every handshake refused so
//   scripted_recognition_server --text TEXT [--text TEXT2...] --record FILE [--ipv6 1]
//                               [--auth-error N] [--first-reading slow|stalled]
//                               [--paced A|B|C [--paced-bytes N] [--paced-gate DIR] [--paced-from N]]
//                               [--scenario-file FILE]
// Prints "URL ws://127.0.0.1:PORT" (with --ipv6: "URL ws://[::1]:PORT") once listening. Rewrites FILE (JSON, atomically) four
// times a second with what every connection received: path, query, the authorization
// header, the number of audio bytes, the text frames, how the connection ended and its
// scenario. Runs until SIGTERM.
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "RecognitionPeer.h"

using parlovo::test::PeerAction;
using parlovo::test::PeerScript;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string text, record, firstReading, scenarioFile;
    std::vector<std::string> laterTexts;  // a second --text and on: the next connections' texts
    auto loopback = parlovo::test::RecognitionPeer::Loopback::IPv4;
    int authErrorConnection = 0;
    std::string paced;
    std::size_t pacedBytes = 96000;
    std::string pacedGate;
    std::size_t pacedFrom = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--text" && text.empty())
            text = argv[i + 1];
        else if (name == "--text")
            laterTexts.push_back(argv[i + 1]);
        else if (name == "--record")
            record = argv[i + 1];
        else if (name == "--ipv6" && std::string(argv[i + 1]) == "1")
            loopback = parlovo::test::RecognitionPeer::Loopback::IPv6;
        else if (name == "--auth-error")
            authErrorConnection = std::atoi(argv[i + 1]);
        else if (name == "--first-reading")
            firstReading = argv[i + 1];
        else if (name == "--paced")
            paced = argv[i + 1];
        else if (name == "--paced-bytes")
            pacedBytes = static_cast<std::size_t>(std::atoll(argv[i + 1]));
        else if (name == "--paced-gate")
            pacedGate = argv[i + 1];
        else if (name == "--paced-from")
            pacedFrom = static_cast<std::size_t>(std::max(1, std::atoi(argv[i + 1])));
        else if (name == "--scenario-file")
            scenarioFile = argv[i + 1];
    }
    std::vector<std::string> sentences;
    for (std::size_t start = 0; !paced.empty();) {
        const auto bar = paced.find('|', start);
        sentences.push_back(paced.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    if (!sentences.empty() && text.empty())
        for (const auto& sentence : sentences) text += (text.empty() ? "" : " ") + sentence;
    if (text.empty() || record.empty()) {
        std::fprintf(
            stderr,
            "usage: scripted_recognition_server --text TEXT --record FILE [--ipv6 1] [--auth-error N] "
            "[--first-reading slow|stalled] [--paced A|B|C [--paced-bytes N] [--paced-gate DIR] [--paced-from N]] "
            "[--scenario-file FILE]\n");
        return 2;
    }
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });

    PeerScript script;
    const std::string firstWord = text.substr(0, text.find(' '));
    script.afterAudioBytes = {{16000, {PeerAction::result(firstWord, false)}}};  // half a second of audio
    script.onFinalize = {PeerAction::result(text, true, true)};
    const PeerScript unpaced = script;
    if (!sentences.empty()) {
        for (std::size_t i = 0; i + 1 < sentences.size(); ++i)
            script.afterAudioBytes.push_back({pacedBytes * (i + 1), {PeerAction::result(sentences[i], true)}});
        script.onFinalize = {PeerAction::result(sentences.back(), true, true)};
        if (!pacedGate.empty())
            script.audioStepGate = [pacedGate](std::size_t step) {
                // Step 0 is the interim result.
                return step == 0 || QFile::exists(QString::fromStdString(pacedGate + "/" + std::to_string(step)));
            };
    }
    std::vector<PeerScript> scripts(std::max(static_cast<std::size_t>(std::max(authErrorConnection, 0)) + 1, pacedFrom),
                                    script);
    for (std::size_t i = 0; i + 1 < pacedFrom; ++i) scripts[i] = unpaced;
    if (authErrorConnection > 0) {
        auto& refused = scripts[static_cast<std::size_t>(authErrorConnection - 1)];
        refused.afterAudioBytes.front().second.push_back(PeerAction::text(R"({"type":"Error","status":401})"));
    }
    for (const auto& later : laterTexts) {
        PeerScript next;
        next.afterAudioBytes = {{16000, {PeerAction::result(later.substr(0, later.find(' ')), false)}}};
        next.onFinalize = {PeerAction::result(later, true, true)};
        scripts.push_back(next);
    }
    if (firstReading == "slow" || firstReading == "stalled") {
        PeerScript behind;
        behind.reading = firstReading == "slow" ? PeerScript::Reading::Slow : PeerScript::Reading::Stalled;
        behind.slowReadBytesPerSecond = 4000;
        behind.onCloseStream = std::vector<PeerAction>{};
        scripts.insert(scripts.begin(), behind);
    } else if (!firstReading.empty()) {
        std::fprintf(stderr, "scripted_recognition_server: --first-reading is slow or stalled\n");
        return 2;
    }
    parlovo::test::RecognitionPeer peer(scripts, std::nullopt, 0, loopback);
    if (peer.url().empty()) {
        std::fprintf(stderr, "scripted_recognition_server: cannot listen\n");
        return 1;
    }

    // The failure scenarios: the script of the scenario's n-th connection.
    auto scenarioScript = [script](const std::string& name, std::size_t n) -> PeerScript {
        PeerScript s;
        if (name == "break") {
            if (n == 0) {
                s.onOpen = {PeerAction::metadata(), PeerAction::speechStarted(0.1)};
                s.afterAudioBytes = {
                    {16000,
                     {PeerAction::timedResult("First sentence.", true, 0, 0.4, true),
                      PeerAction::timedResult("and the second", false, 0.4, 0.1),
                      PeerAction::error("NET-0000", "The service has not transmitted a Text frame in time."),
                      PeerAction::close(1011, "NET-0000")}}};
            } else {
                s.afterAudioBytes = {{3200, {PeerAction::timedResult("and the second", true, 0, 0.1)}}};
                s.onFinalize = {PeerAction::timedResult("Third part.", true, 0.1, 0.3, true, true),
                                PeerAction::utteranceEnd(0.4)};
            }
            return s;
        }
        if (name == "refused-1008") {
            s.afterAudioBytes = {{16000, {PeerAction::result("Hello", false), PeerAction::close(1008, "DATA-0000")}}};
            return s;
        }
        if (name == "withdrawn") {
            s.afterAudioBytes = {{16000, {PeerAction::timedResult("Yeah.", false, 0, 0.5)}}};
            s.onFinalize = {PeerAction::timedResult("", true, 0, 0.5, false, true)};
            return s;
        }
        if ((name == "token-refused" && n == 0) || name == "token-refused-always") {
            s.handshake = PeerScript::Handshake::Refuse401;
            return s;
        }
        return script;
    };
    std::mutex scenarioMutex;
    std::map<std::size_t, std::string> scenarioOf;  // connection number -> scenario
    if (!scenarioFile.empty()) {
        peer.setScriptChooser([&, lastName = std::string(), count = std::size_t{0}](std::size_t index) mutable {
            std::string name;
            std::ifstream(scenarioFile) >> name;
            if (name.empty()) name = "normal";
            if (name != lastName) {
                lastName = name;
                count = 0;
            }
            {
                std::scoped_lock lock(scenarioMutex);
                scenarioOf[index] = name;
            }
            return scenarioScript(name, count++);
        });
    }

    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        nlohmann::json all = nlohmann::json::array();
        std::map<std::size_t, std::string> scenarios;
        {
            std::scoped_lock lock(scenarioMutex);
            scenarios = scenarioOf;
        }
        std::size_t index = 0;
        for (const auto& c : peer.connections()) {
            const std::string scenario = scenarios.count(index) ? scenarios[index] : "";
            ++index;
            std::size_t audioBytes = 0;
            for (const auto& b : c.binaries()) audioBytes += b.size();
            auto auth = c.headers.find("authorization");
            all.push_back({{"path", c.path},
                           {"query", c.query},
                           {"authorization", auth == c.headers.end() ? "" : auth->second},
                           {"audioBytes", audioBytes},
                           {"texts", c.texts()},
                           {"ended", c.ended},
                           {"closeHandshake", c.closeHandshake},
                           {"closeCode", c.closeCode},
                           {"scenario", scenario}});
        }
        QSaveFile out(QString::fromStdString(record));
        if (out.open(QIODevice::WriteOnly)) {
            out.write(QByteArray::fromStdString(all.dump(2)));
            out.commit();
        }
    });
    writer.start(250);

    std::printf("URL %s\n", peer.url().c_str());
    std::fflush(stdout);
    return app.exec();
}
