#pragma once
// The media players on the session bus that speak MPRIS (the names
// "org.mpris.MediaPlayer2.*", object /org/mpris/MediaPlayer2, interface
// org.mpris.MediaPlayer2.Player), through Qt D-Bus. Every call blocks its thread for at
// most `timeoutMs` waiting for the bus or the player; thread-safe (Qt's bus connection is).
// Without a session bus there are no players.
#include <QVariant>

#include "platform/MediaPlayers.h"

namespace parlovo {

class MprisMediaPlayers : public MediaPlayers {
public:
    explicit MprisMediaPlayers(int timeoutMs = 1000) : timeoutMs_(timeoutMs) {}

    std::vector<std::string> players() override;
    std::optional<PlaybackStatus> playbackStatus(const std::string& player) override;
    std::optional<std::int64_t> position(const std::string& player) override;
    bool pause(const std::string& player) override;
    bool play(const std::string& player) override;

private:
    bool callPlayer(const std::string& player, const char* method);
    std::optional<QVariant> property(const std::string& player, const char* name);
    int timeoutMs_;
};

}  // namespace parlovo
