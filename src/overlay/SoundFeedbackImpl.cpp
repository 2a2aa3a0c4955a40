/*
 * Picks one directory that holds both sound files and plays them through jobs on a serial queue.
 * Both public calls end in play(), which copies what the job needs and returns without touching a
 * file. Jobs share one atomic flag with the object: its value limits logging, and its lifetime
 * tells a job whether to run at all.
 */
#include "overlay/SoundFeedbackImpl.h"

#include <filesystem>

#include "base/DiagnosticLog.h"
#include "base/ThreadSerialQueue.h"

#ifndef PARLOVO_SOURCE_SOUNDS_DIR
#define PARLOVO_SOURCE_SOUNDS_DIR ""
#endif

namespace parlovo {

namespace fs = std::filesystem;

SoundFiles shippedSoundFiles(const std::string& executableDir) {
    std::vector<fs::path> candidates;
    if (!executableDir.empty()) candidates.push_back(fs::path(executableDir) / ".." / "share" / "parlovo" / "sounds");
    if (*PARLOVO_SOURCE_SOUNDS_DIR) candidates.emplace_back(PARLOVO_SOURCE_SOUNDS_DIR);
    for (const auto& dir : candidates) {
        std::error_code ec;
        // Both files must come from the same directory, so a half-filled one is passed over. The
        // error_code overloads turn a failed lookup into false instead of an exception.
        if (fs::is_regular_file(dir / "start.wav", ec) && fs::is_regular_file(dir / "stop.wav", ec)) {
            const fs::path base = fs::weakly_canonical(dir, ec);
            // If the path cannot be resolved, the directory is used as found, with any ".." left
            // in.
            const fs::path& chosen = ec ? dir : base;
            return {(chosen / "start.wav").string(), (chosen / "stop.wav").string()};
        }
    }
    // Nothing found: the player finds no file and stays silent.
    const fs::path fallback = candidates.empty() ? fs::path("sounds") : candidates.front();
    return {(fallback / "start.wav").string(), (fallback / "stop.wav").string()};
}

SoundFeedbackImpl::SoundFeedbackImpl(std::shared_ptr<SoundPlayer> player, std::shared_ptr<SerialQueue> queue,
                                     SoundFiles files)
    : player_(std::move(player)), queue_(std::move(queue)), files_(std::move(files)) {}

SoundFeedbackImpl::SoundFeedbackImpl(std::shared_ptr<SoundPlayer> player, SoundFiles files)
    : SoundFeedbackImpl(std::move(player), std::make_shared<ThreadSerialQueue>(kQueueLabel), std::move(files)) {}

void SoundFeedbackImpl::playStartSound() { play(files_.start); }
void SoundFeedbackImpl::playStopSound() { play(files_.stop); }

void SoundFeedbackImpl::play(const std::string& path) {
    if (!player_ || !queue_) return;
    // The job holds this object weakly: once it is gone, queued sounds are dropped.
    std::weak_ptr<std::atomic<bool>> reported = serverMissingReported_;
    // Player and path are copied in, so the job never reads members of an object that may be gone.
    queue_->async([reported, player = player_, path] {
        auto flag = reported.lock();
        if (!flag) return;
        // Outcomes NoSoundServer, NoSoundServer, Started, NoSoundServer log twice: exchange
        // returns the old value, and Started rearms it.
        const PlayOutcome outcome = player->play(path);
        // Said once per outage; a missing file says nothing.
        if (outcome == PlayOutcome::NoSoundServer && !flag->exchange(true))
            v2log("SoundFeedback: no sound server \u2014 start and stop sounds are off");
        else if (outcome == PlayOutcome::Started)
            flag->store(false);
    });
}

}  // namespace parlovo
