#pragma once
// One stored transcript and the JSON form of the history list.
//
// Points in time are seconds since 2001-01-01 00:00:00 UTC as a 64-bit float; an entry's
// `timestamp` is also its identity, found again by exact equality, so the JSON form
// writes every number so that it reads back to the same 64-bit value.
#include <optional>
#include <string>
#include <vector>

namespace parlovo {

// Seconds between 1970-01-01 and 2001-01-01 (UTC).
inline constexpr double kReferenceDateUnixSeconds = 978307200.0;

// Now, in seconds since 2001-01-01 UTC (the wall clock).
double referenceDateNow();

struct TranscriptEntry {
    std::string text;
    double timestamp = 0;  // seconds since 2001-01-01 UTC
    double durationSeconds = 0;
    bool pinned = false;

    // "just now", "5m ago", "3h ago" or "2d ago" for the time elapsed since `timestamp`
    // at `now` (same scale). Future timestamps read "just now".
    std::string timeAgo(double now) const;
    std::string timeAgo() const { return timeAgo(referenceDateNow()); }

    bool operator==(const TranscriptEntry&) const = default;
};

// The UTF-8 JSON array of the entries in the given order. Bytes of `text` that are not
// valid UTF-8 are written as U+FFFD, so one bad entry never stops the whole list from
// being saved.
std::string encodeTranscriptEntries(const std::vector<TranscriptEntry>& entries);

// The list back from its JSON form, or nullopt when the document is not an array of
// entries: a missing "text", "timestamp" or "durationSeconds", or any of the four members
// of the wrong type, makes the whole list unreadable. "pinned" may be absent or null
// (false). Members may come in any order; others are ignored.
std::optional<std::vector<TranscriptEntry>> decodeTranscriptEntries(const std::string& json);

}  // namespace parlovo
