// The decoder of the stored history list: whatever the bytes, it answers a list or
// nothing, and a list it answers encodes and decodes back to itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "history/TranscriptEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto decoded = parlovo::decodeTranscriptEntries(text);
    if (!decoded) return 0;
    // Texts that are not UTF-8 cannot come out of the JSON parser, so the round trip is exact.
    const auto again = parlovo::decodeTranscriptEntries(parlovo::encodeTranscriptEntries(*decoded));
    if (!again || *again != *decoded) std::abort();
    return 0;
}
