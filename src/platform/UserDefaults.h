#pragma once
// The user's preferences: a typed key-value store. A key is absent, or present with one
// type; reading it as another type gives nullopt, which callers can tell from absence
// with has()/typeOf(). Thread-safe; writes are persisted before they return.
// On Linux: one JSON file, $XDG_CONFIG_HOME/com.parlovo.app/defaults.json (FileUserDefaults), shared
// with parlovoctl; the keys and value types are those of the settings.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace parlovo {

using Bytes = std::vector<std::uint8_t>;

struct DefaultsValue;
using DefaultsArray = std::vector<DefaultsValue>;

struct DefaultsValue {
    using Variant = std::variant<bool, std::int64_t, double, std::string, Bytes, DefaultsArray>;
    Variant v;
    bool operator==(const DefaultsValue& o) const { return v == o.v; }
};

enum class DefaultsType { Absent, Bool, Integer, Double, String, Bytes, Array };

class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<DefaultsValue> get(const std::string& key) const = 0;
    virtual void set(const std::string& key, DefaultsValue value) = 0;
    virtual void remove(const std::string& key) = 0;
    virtual std::vector<std::string> keys() const = 0;

    DefaultsType typeOf(const std::string& key) const;
    bool has(const std::string& key) const { return get(key).has_value(); }

    std::optional<bool> getBool(const std::string& key) const;
    std::optional<std::int64_t> getInt(const std::string& key) const;
    std::optional<double> getDouble(const std::string& key) const;  // integers read as doubles too
    std::optional<std::string> getString(const std::string& key) const;
    std::optional<Bytes> getBytes(const std::string& key) const;
    std::optional<DefaultsArray> getArray(const std::string& key) const;
    std::optional<std::vector<std::int64_t>> getIntArray(const std::string& key) const;  // every element an integer

    void setBool(const std::string& key, bool v) { set(key, {v}); }
    void setInt(const std::string& key, std::int64_t v) { set(key, {v}); }
    void setDouble(const std::string& key, double v) { set(key, {v}); }
    void setString(const std::string& key, std::string v) { set(key, {std::move(v)}); }
    void setBytes(const std::string& key, Bytes v) { set(key, {std::move(v)}); }
    void setIntArray(const std::string& key, const std::vector<std::int64_t>& v);
};

}  // namespace parlovo
