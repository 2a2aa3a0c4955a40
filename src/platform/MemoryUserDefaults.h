/*
 * Holds the preferences in a sorted map that vanishes with the object. The typed getters and
 * setters of UserDefaults all end in these four overrides, which take the lock once each and hand
 * out copies.
 */
#pragma once
// UserDefaults kept in memory only: for tests and for a store that could not be opened.
#include <map>
#include <mutex>

#include "platform/UserDefaults.h"

namespace parlovo {

class MemoryUserDefaults : public UserDefaults {
public:
    std::optional<DefaultsValue> get(const std::string& key) const override {
        std::scoped_lock lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    void set(const std::string& key, DefaultsValue value) override {
        std::scoped_lock lock(mutex_);
        values_[key] = std::move(value);
    }
    void remove(const std::string& key) override {
        std::scoped_lock lock(mutex_);
        values_.erase(key);
    }
    std::vector<std::string> keys() const override {
        std::scoped_lock lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [k, v] : values_) out.push_back(k);
        return out;
    }

private:
    // Not recursive: an override that called another while holding it would deadlock.
    mutable std::mutex mutex_;
    std::map<std::string, DefaultsValue> values_;
};

}  // namespace parlovo
