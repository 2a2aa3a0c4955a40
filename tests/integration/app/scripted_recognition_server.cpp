// A recognition server for the end-to-end tests, over the scriptable test peer: each
// connection gets an interim result once some audio has arrived, the final TEXT after
// "Finalize", and a normal close after "CloseStream". With --auth-error N, the Nth
// connection (from 1) is also told its token was refused, after the first half second of
// audio, as the service does when a token expires mid-session. With --first-reading, the
// first connection is a relay that falls behind: it reads slowly or stops reading, and never
// answers; the connections after it behave as above. A second --text (and more) is the text
// of the next connection (and so on; the last one stays).
//   scripted_recognition_server --text TEXT [--text TEXT2...] --record FILE [--ipv6 1]
//                               [--auth-error N] [--first-reading slow|stalled]
// Prints "URL ws://127.0.0.1:PORT" (with --ipv6: "URL ws://[::1]:PORT") once listening. Rewrites FILE (JSON, atomically) four
// times a second with what every connection received: path, query, the authorization
// header, the number of audio bytes, the text frames and how the connection ended. Runs until SIGTERM.
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "RecognitionPeer.h"

using parlovo::test::PeerAction;
using parlovo::test::PeerScript;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string text, record, firstReading;
    std::vector<std::string> laterTexts;  // a second --text and on: the next connections' texts
    auto loopback = parlovo::test::RecognitionPeer::Loopback::IPv4;
    int authErrorConnection = 0;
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
    }
    if (text.empty() || record.empty()) {
        std::fprintf(stderr,
                     "usage: scripted_recognition_server --text TEXT --record FILE [--ipv6 1] [--auth-error N] "
                     "[--first-reading slow|stalled]\n");
        return 2;
    }
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });

    PeerScript script;
    const std::string firstWord = text.substr(0, text.find(' '));
    script.afterAudioBytes = {{16000, {PeerAction::result(firstWord, false)}}};  // half a second of audio
    script.onFinalize = {PeerAction::result(text, true, true)};
    std::vector<PeerScript> scripts(static_cast<std::size_t>(std::max(authErrorConnection, 0)) + 1, script);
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

    QTimer writer;
    QObject::connect(&writer, &QTimer::timeout, [&] {
        nlohmann::json all = nlohmann::json::array();
        for (const auto& c : peer.connections()) {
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
                           {"closeCode", c.closeCode}});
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
