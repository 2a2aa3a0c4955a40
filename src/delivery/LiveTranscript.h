#pragma once
// "Type as I speak": which part of a dictation may be delivered while the user still
// speaks, so that what lands in the window, live parts and the end delivery together, is
// exactly what the end delivery alone would have typed (a space, then the session's text).
//
// The caller feeds it the stable start of the session's text (what no later result can
// change, TranscriptAssembler::stableTranscript); it releases that text, led by the
// delivery's space — whole when it ends a word, else up to the end of its last whole word,
// so that a word a rule may still be finishing waits for the next result — one delivery
// at a time. Main thread; plain data, no timers.
#include <string>

namespace parlovo {

class LiveTranscript {
public:
    // Forgets everything: a new session.
    void reset();
    // The stable start of the session's text grew (or stayed). `endsAWord`: its end is
    // the end of a word (the next result follows after a space), so it may go whole.
    // Returns false, and releases nothing from then on, when it no longer starts with what
    // was released: the text changed under us (new dictionary rules in the middle of the
    // recording).
    bool update(const std::string& stable, bool endsAWord = false);

    // Text ready to go now (empty when none, while a delivery is out, or after the text
    // diverged); it counts as out until deliveryDidFinish.
    std::string takeReady();
    // The delivery taken last landed (true) or did not type anything (false: it is ready
    // again).
    void deliveryDidFinish(bool delivered);

    bool isDeliveryOut() const { return !out_.empty(); }
    bool hasDiverged() const { return diverged_; }
    // Released and confirmed delivered so far, led by the delivery's space.
    const std::string& delivered() const { return delivered_; }

    // What the end delivery has to type once the session's text is `endText`: the end
    // delivery's text (a space, then endText) after what was delivered. When the text
    // diverged, what follows the part the two share.
    std::string rest(const std::string& endText) const;

    // The end delivery's text for a session's text.
    static std::string deliveryText(const std::string& text) { return " " + text; }

private:
    std::string releasable_;  // deliveryText(stable), cut after its last white space unless whole
    std::string delivered_;
    std::string out_;
    bool diverged_ = false;
};

}  // namespace parlovo
