/*
 * Cuts the buffered bytes into chunks front to back and erases what was emitted once, after the
 * loop.
 */
#include "audio/PCMChunker.h"

#include <algorithm>

namespace parlovo {

void PCMChunker::append(const PCMChunk& pcm, const std::function<void(const PCMChunk&)>& emit) {
    pending_.insert(pending_.end(), pcm.begin(), pcm.end());
    std::size_t at = 0;
    while (pending_.size() - at >= kChunkBytes) {
        const std::size_t whole = (pending_.size() - at) / kChunkBytes * kChunkBytes;
        // With 7,000 bytes pending, whole is 6,400: two chunks of 3,200 go out and 600 bytes stay.
        const std::size_t size = std::min(whole, kMaxChunkBytes);
        const auto begin = pending_.begin() + static_cast<std::ptrdiff_t>(at);
        emit(PCMChunk(begin, begin + static_cast<std::ptrdiff_t>(size)));
        at += size;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

PCMChunk PCMChunker::takeRemainder() {
    PCMChunk rest;
    rest.swap(pending_);
    return rest;
}

}  // namespace parlovo
