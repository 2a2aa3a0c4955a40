#pragma once
// Gathers converted audio (16 kHz mono s16le) into the chunks handed over to the session:
// whole multiples of 20 ms (640 bytes), at most 100 ms (3,200 bytes) each, so that a
// source that delivers a few samples at a time still yields about 50 chunks a second and
// one that delivers a lot at once yields fewer, larger ones. Bytes come out exactly as they
// went in, in order. Not thread-safe: it lives on the capture thread (and, once that has
// stopped, on the thread that takes the remainder). Never blocks.
#include <cstddef>
#include <functional>

#include "base/SharedTypes.h"

namespace parlovo {

class PCMChunker {
public:
    static constexpr std::size_t kChunkBytes = 640;      // 20 ms
    static constexpr std::size_t kMaxChunkBytes = 3200;  // 100 ms

    // Adds `pcm` and calls `emit` for every chunk now complete, oldest first.
    void append(const PCMChunk& pcm, const std::function<void(const PCMChunk&)>& emit);
    // What is left (under 20 ms, possibly nothing); the chunker is empty afterwards.
    PCMChunk takeRemainder();

private:
    PCMChunk pending_;
};

}  // namespace parlovo
