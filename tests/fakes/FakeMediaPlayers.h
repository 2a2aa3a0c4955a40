#pragma once
// Media players in memory: each has a status; pause and play change it and are recorded.
// A player can be told to refuse requests, and removed (it went away).
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/MediaPlayers.h"

namespace parlovo::test {

class FakeMediaPlayers : public MediaPlayers {
public:
    std::vector<std::string> players() override {
        std::scoped_lock lock(mutex_);
        std::vector<std::string> names;
        for (const auto& [name, status] : status_) names.push_back(name);
        return names;
    }
    std::optional<PlaybackStatus> playbackStatus(const std::string& player) override {
        std::scoped_lock lock(mutex_);
        auto it = status_.find(player);
        if (it == status_.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::int64_t> position(const std::string& player) override {
        std::scoped_lock lock(mutex_);
        auto it = position_.find(player);
        if (it == position_.end()) return std::nullopt;
        return it->second;
    }
    bool pause(const std::string& player) override { return request(player, "pause", PlaybackStatus::Paused); }
    bool play(const std::string& player) override { return request(player, "play", PlaybackStatus::Playing); }

    // The test's side: a player's state as the user leaves it.
    void set(const std::string& player, PlaybackStatus status) {
        std::scoped_lock lock(mutex_);
        status_[player] = status;
    }
    // Microseconds; a player without one does not tell its position.
    void setPosition(const std::string& player, std::int64_t us) {
        std::scoped_lock lock(mutex_);
        position_[player] = us;
    }
    void remove(const std::string& player) {
        std::scoped_lock lock(mutex_);
        status_.erase(player);
    }
    void refuse(const std::string& player) {
        std::scoped_lock lock(mutex_);
        refusing_.insert(player);
    }
    std::vector<std::string> requests() const {
        std::scoped_lock lock(mutex_);
        return requests_;
    }

private:
    bool request(const std::string& player, const std::string& what, PlaybackStatus to) {
        std::scoped_lock lock(mutex_);
        requests_.push_back(what + " " + player);
        auto it = status_.find(player);
        if (it == status_.end() || refusing_.count(player)) return false;
        it->second = to;
        return true;
    }
    mutable std::mutex mutex_;
    std::map<std::string, PlaybackStatus> status_;
    std::map<std::string, std::int64_t> position_;
    std::set<std::string> refusing_;
    std::vector<std::string> requests_;
};

}  // namespace parlovo::test
