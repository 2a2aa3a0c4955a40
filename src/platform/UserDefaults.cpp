/*
 * Builds the typed accessors on the virtual get() and set(), so each store supplies only raw
 * values. Apart from integers read as doubles, a stored value must have exactly the requested
 * type. A mismatch gives the same nullopt as an absent key.
 */
#include "platform/UserDefaults.h"

namespace parlovo {

DefaultsType UserDefaults::typeOf(const std::string& key) const {
    auto value = get(key);
    if (!value) return DefaultsType::Absent;
    // The case numbers are positions in DefaultsValue::Variant; reordering its alternatives means
    // changing them here.
    switch (value->v.index()) {
        case 0:
            return DefaultsType::Bool;
        case 1:
            return DefaultsType::Integer;
        case 2:
            return DefaultsType::Double;
        case 3:
            return DefaultsType::String;
        case 4:
            return DefaultsType::Bytes;
        default:
            return DefaultsType::Array;
    }
}

// No conversion: a stored integer 1 read as bool gives nullopt.
template <typename T>
static std::optional<T> getAs(const UserDefaults& d, const std::string& key) {
    auto value = d.get(key);
    if (!value) return std::nullopt;
    if (auto* p = std::get_if<T>(&value->v)) return *p;
    return std::nullopt;
}

std::optional<bool> UserDefaults::getBool(const std::string& key) const { return getAs<bool>(*this, key); }
std::optional<std::int64_t> UserDefaults::getInt(const std::string& key) const {
    return getAs<std::int64_t>(*this, key);
}
std::optional<std::string> UserDefaults::getString(const std::string& key) const {
    return getAs<std::string>(*this, key);
}
std::optional<Bytes> UserDefaults::getBytes(const std::string& key) const { return getAs<Bytes>(*this, key); }
std::optional<DefaultsArray> UserDefaults::getArray(const std::string& key) const {
    return getAs<DefaultsArray>(*this, key);
}

std::optional<double> UserDefaults::getDouble(const std::string& key) const {
    auto value = get(key);
    if (!value) return std::nullopt;
    if (auto* d = std::get_if<double>(&value->v)) return *d;
    // A stored 3 reads as 3.0; integers beyond 2^53 may be rounded.
    if (auto* i = std::get_if<std::int64_t>(&value->v)) return static_cast<double>(*i);
    return std::nullopt;
}

// All or nothing: integers 1 and 2 come back in order, but 1 followed by the double 2.0 gives
// nullopt. An empty array gives an empty vector, not nullopt.
std::optional<std::vector<std::int64_t>> UserDefaults::getIntArray(const std::string& key) const {
    auto array = getArray(key);
    if (!array) return std::nullopt;
    std::vector<std::int64_t> out;
    for (const auto& element : *array) {
        auto* i = std::get_if<std::int64_t>(&element.v);
        if (!i) return std::nullopt;
        out.push_back(*i);
    }
    return out;
}

void UserDefaults::setIntArray(const std::string& key, const std::vector<std::int64_t>& v) {
    DefaultsArray array;
    for (auto i : v) array.push_back({i});
    set(key, {std::move(array)});
}

}  // namespace parlovo
