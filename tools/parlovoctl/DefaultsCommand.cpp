// parlovoctl defaults: read and write the program's user defaults.
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "Commands.h"
#include "base/DiagnosticLog.h"
#include "platform/desktop/FileUserDefaults.h"

namespace parlovo::ctl {

namespace {

// Reads, writes and deletes stored defaults, turning command-line text into typed values and back
// into text. runDefaults dispatches on the verb; parseValue builds a DefaultsValue from the type
// flag and the words after it, and format prints one of any kind, calling itself for arrays and
// hex for bytes. Exit status 2 means the command line was wrong, 1 that a key was missing or the
// file could not be written. The text printed carries no type, so a boolean true and the integer 1
// both read back as "1".
std::string hex(const Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (auto c : b) {
        s.push_back(digits[c >> 4]);
        s.push_back(digits[c & 15]);
    }
    return s;
}

std::string format(const DefaultsValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>)
                return v ? "1" : "0";
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return std::to_string(v);
            else if constexpr (std::is_same_v<T, double>) {
                // Seventeen significant digits are enough to read the same double back; the price
                // is that 0.1 prints as 0.10000000000000001.
                std::ostringstream o;
                o.precision(17);
                o << v;
                return o.str();
            } else if constexpr (std::is_same_v<T, std::string>)
                return v;
            else if constexpr (std::is_same_v<T, Bytes>)
                return hex(v);
            else {
                std::string s = "(";
                // Elements are formatted by the same function, so arrays may nest: the integers 1
                // and 2 give "(1, 2)", an empty array "()".
                for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + format(v[i]);
                return s + ")";
            }
        },
        value.v);
}

// Succeeds only when the whole string is one decimal number that fits 64 bits; on failure `out`
// keeps its old value.
bool parseInt(const std::string& s, std::int64_t& out) {
    // strtoll stops at once on an empty string with *end at the terminator, which the test below
    // would take for success.
    if (s.empty()) return false;
    // strtoll sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // errno catches overflow, *end catches leftovers: "12x" stops at the x and is refused.
    if (errno || *end) return false;
    out = v;
    return true;
}

// Returns the typed value, or nullopt with the reason in `error`, which the caller prints. Only
// -array-int takes several values; the other types go through needOne, so a string with spaces has
// to be quoted in the shell.
std::optional<DefaultsValue> parseValue(const std::string& type, const Args& values, std::string& error) {
    auto needOne = [&]() -> bool {
        if (values.size() == 1) return true;
        error = type + " takes exactly one value";
        return false;
    };
    if (type == "-string") {
        if (!needOne()) return std::nullopt;
        return DefaultsValue{values[0]};
    }
    if (type == "-int" || type == "-integer") {
        std::int64_t i;
        if (!needOne()) return std::nullopt;
        if (!parseInt(values[0], i)) {
            error = "not an integer: " + values[0];
            return std::nullopt;
        }
        return DefaultsValue{i};
    }
    if (type == "-bool" || type == "-boolean") {
        if (!needOne()) return std::nullopt;
        const std::string& v = values[0];
        if (v == "true" || v == "yes" || v == "YES" || v == "TRUE" || v == "1") return DefaultsValue{true};
        if (v == "false" || v == "no" || v == "NO" || v == "FALSE" || v == "0") return DefaultsValue{false};
        error = "not a boolean (true/false/yes/no/1/0): " + v;
        return std::nullopt;
    }
    if (type == "-float") {
        if (!needOne()) return std::nullopt;
        errno = 0;
        char* end = nullptr;
        double d = std::strtod(values[0].c_str(), &end);
        // Same three tests as parseInt: nothing given, out of range (1e999), or characters left
        // over.
        if (values[0].empty() || errno || *end) {
            error = "not a number: " + values[0];
            return std::nullopt;
        }
        return DefaultsValue{d};
    }
    if (type == "-data") {
        if (!needOne()) return std::nullopt;
        // Spaces may separate the bytes: "de ad" and "dead" give the same two bytes.
        std::string h;
        for (char c : values[0])
            if (c != ' ') h.push_back(c);
        // With an even count of nothing but hex digits, the std::stoi below cannot throw; "0aFF"
        // becomes 10 and 255.
        if (h.size() % 2 || h.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            error = "-data takes hexadecimal bytes: " + values[0];
            return std::nullopt;
        }
        Bytes b;
        for (std::size_t i = 0; i < h.size(); i += 2)
            b.push_back(static_cast<std::uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
        return DefaultsValue{b};
    }
    if (type == "-array-int") {
        DefaultsArray arr;
        for (const auto& v : values) {
            std::int64_t i;
            if (!parseInt(v, i)) {
                error = "not an integer: " + v;
                return std::nullopt;
            }
            arr.push_back({i});
        }
        return DefaultsValue{arr};
    }
    error = "unknown type " + type + " (use -string, -int, -bool, -float, -data or -array-int)";
    return std::nullopt;
}

}  // namespace

int runDefaults(const Args& args) {
    FileUserDefaults store(FileUserDefaults::defaultPath(), [](const std::string& m) { std::cerr << m << "\n"; });
    if (args.empty()) return fail("defaults: expected read, write or delete", 2);
    const std::string& verb = args[0];
    if (verb == "read") {
        if (args.size() == 1) {
            // The map sorts the listing by key, whatever order keys() returns.
            std::map<std::string, DefaultsValue> all;
            for (const auto& k : store.keys())
                if (auto v = store.get(k)) all[k] = *v;
            for (const auto& [k, v] : all) std::cout << k << " = " << format(v) << "\n";
            return 0;
        }
        if (args.size() != 2) return fail("defaults read takes at most one key", 2);
        auto value = store.get(args[1]);
        if (!value) return fail("defaults: the key " + args[1] + " does not exist", 1);
        std::cout << format(*value) << "\n";
        return 0;
    }
    if (verb == "write") {
        // The verb, the key, the type and at least one value: an empty array cannot be written
        // from here.
        if (args.size() < 4) return fail("defaults write KEY -TYPE VALUE...", 2);
        std::string error;
        auto value = parseValue(args[2], Args(args.begin() + 3, args.end()), error);
        if (!value) return fail("defaults: " + error, 2);
        store.set(args[1], *value);
        // set() is followed by a separate question about the file, so a failed write ends with
        // status 1 instead of passing unnoticed.
        if (!store.lastWriteSucceeded()) return fail("defaults: could not write " + store.path(), 1);
        return 0;
    }
    if (verb == "delete") {
        if (args.size() != 2) return fail("defaults delete KEY", 2);
        // Checked before removing, so that a mistyped key is reported and not taken for a
        // deletion.
        if (!store.has(args[1])) return fail("defaults: the key " + args[1] + " does not exist", 1);
        store.remove(args[1]);
        if (!store.lastWriteSucceeded()) return fail("defaults: could not write " + store.path(), 1);
        return 0;
    }
    return fail("defaults: unknown verb " + verb, 2);
}

}  // namespace parlovo::ctl
