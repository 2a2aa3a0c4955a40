#include "history/TranscriptEntry.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

namespace parlovo {

using nlohmann::json;

double referenceDateNow() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(sinceEpoch).count() - kReferenceDateUnixSeconds;
}

std::string TranscriptEntry::timeAgo(double now) const {
    const double elapsed = now - timestamp;
    // NaN compares false everywhere: it reads "just now" like a future time.
    if (!(elapsed >= 60)) return "just now";
    // Clamp so a timestamp from the distant past cannot overflow the conversion.
    auto whole = [&](double unitSeconds) {
        return std::to_string(static_cast<long long>(std::min(elapsed / unitSeconds, 1e15)));
    };
    if (elapsed < 3600) return whole(60) + "m ago";
    if (elapsed < 86400) return whole(3600) + "h ago";
    return whole(86400) + "d ago";
}

namespace {

// Shortest form that reads back to the same double; valid JSON for every finite value.
void appendNumber(std::string& out, double value) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

}  // namespace

std::string encodeTranscriptEntries(const std::vector<TranscriptEntry>& entries) {
    // Written by hand rather than through a DOM: this runs on every change, and building
    // one map per entry costs more than the rest of the save together.
    std::string out = "[";
    for (const auto& e : entries) {
        if (out.size() > 1) out += ',';
        out += "{\"text\":";
        out += json(e.text).dump(-1, ' ', false, json::error_handler_t::replace);
        out += ",\"timestamp\":";
        appendNumber(out, e.timestamp);
        out += ",\"durationSeconds\":";
        // A non-finite number has no JSON form and would make the whole list unreadable.
        appendNumber(out, std::isfinite(e.durationSeconds) ? e.durationSeconds : 0.0);
        out += e.pinned ? ",\"pinned\":true}" : ",\"pinned\":false}";
    }
    out += ']';
    return out;
}

std::optional<std::vector<TranscriptEntry>> decodeTranscriptEntries(const std::string& text) {
    const json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded() || !root.is_array()) return std::nullopt;
    std::vector<TranscriptEntry> out;
    out.reserve(root.size());
    for (const auto& item : root) {
        if (!item.is_object()) return std::nullopt;
        const auto text = item.find("text");
        const auto timestamp = item.find("timestamp");
        const auto duration = item.find("durationSeconds");
        const auto pinned = item.find("pinned");
        if (text == item.end() || !text->is_string()) return std::nullopt;
        if (timestamp == item.end() || !timestamp->is_number()) return std::nullopt;
        if (duration == item.end() || !duration->is_number()) return std::nullopt;
        if (pinned != item.end() && !pinned->is_boolean() && !pinned->is_null()) return std::nullopt;
        TranscriptEntry e;
        e.text = text->get<std::string>();
        e.timestamp = timestamp->get<double>();
        e.durationSeconds = duration->get<double>();
        e.pinned = pinned != item.end() && pinned->is_boolean() && pinned->get<bool>();
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace parlovo
