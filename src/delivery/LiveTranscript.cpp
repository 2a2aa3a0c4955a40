#include "delivery/LiveTranscript.h"

#include <algorithm>

namespace parlovo {

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

// Cut after the last space, tab or line feed: the word after it may still be growing in
// the next segment ("Open" + "AI" under a rule). ASCII only, so the cut never splits a
// UTF-8 sequence.
std::string wholeWords(const std::string& text) {
    const auto last = text.find_last_of(" \t\n");
    return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

}  // namespace

void LiveTranscript::reset() { *this = LiveTranscript{}; }

bool LiveTranscript::update(const std::string& stable, bool endsAWord) {
    if (diverged_) return false;
    const std::string all = deliveryText(stable);
    if (!startsWith(all, delivered_ + out_)) {
        diverged_ = true;
        return false;
    }
    // Every release ends at a word's end, so this cut never falls inside what is out.
    releasable_ = endsAWord ? all : wholeWords(all);
    return true;
}

std::string LiveTranscript::takeReady() {
    if (diverged_ || !out_.empty()) return {};
    if (releasable_.size() <= delivered_.size()) return {};
    out_ = releasable_.substr(delivered_.size());
    return out_;
}

void LiveTranscript::deliveryDidFinish(bool delivered) {
    if (delivered) delivered_ += out_;
    out_.clear();
}

std::string LiveTranscript::rest(const std::string& endText) const {
    const std::string all = deliveryText(endText);
    if (startsWith(all, delivered_)) return all.substr(delivered_.size());
    const auto shared = std::mismatch(all.begin(), all.end(), delivered_.begin(), delivered_.end());
    return std::string(shared.first, all.end());
}

}  // namespace parlovo
