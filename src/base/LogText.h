#pragma once
// Making any text safe for one log line, and the policy for dictated text in the log.
// Pure functions; callable from any thread.
#include <string>

namespace parlovo {

// The text as one valid UTF-8 line: each invalid byte sequence becomes U+FFFD; line feed,
// carriage return and tab become \n, \r, \t; other control characters (C0, DEL, C1) and the
// line, paragraph and bidirectional-override separators become \xHH or \uHHHH. Everything
// else is kept as it is.
std::string cleanLogText(const std::string& text);

// What a log line says about dictated text: the text itself only when the user asked for it
// (the hidden setting logTranscripts), else its length, "47 characters", counted in
// user-perceived characters.
std::string describeDictatedText(const std::string& text, bool logTranscripts);

}  // namespace parlovo
