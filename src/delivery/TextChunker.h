#pragma once
// Text in the units synthetic typing works with. Pure functions; any thread.
#include <cstddef>
#include <string>
#include <vector>

namespace parlovo {

// UTF-8 to UTF-16; each invalid byte sequence becomes U+FFFD.
std::u16string utf8ToUtf16(const std::string& utf8);

// Splits `units` into chunks of at most `maxUnits` from the start. A chunk that would end
// in a high surrogate while more text follows gives that unit to the next chunk, so no
// surrogate pair is split; the last chunk is never adjusted. Every chunk holds at least
// one unit. Empty input gives no chunks.
std::vector<std::u16string> chunkUtf16(const std::u16string& units, std::size_t maxUnits = 20);

}  // namespace parlovo
