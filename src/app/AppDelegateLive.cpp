// "Type as I speak": a long recording's finished text delivered into the window that was
// focused at its start while the user still speaks, so that live parts and the end
// delivery together type exactly what the end delivery alone would have.
#include "app/AppDelegate.h"
#include "base/DiagnosticLog.h"
#include "base/Names.h"

namespace parlovo {

void AppDelegate::startLiveInsertion(RecordingMode mode) {
    if (live_.endPending) {
        // The last session's end delivery waits for its last live part to come back.
        v2log("Type as I speak: the last recording's text is still being typed — this one follows at the end");
        return;
    }
    liveFocusTimer_.reset();
    liveTranscript_.reset();
    live_ = {};
    liveSession_ = sessionNumber_;
    // A short recording delivers at the release: typing while the gesture's key is held
    // would combine with it.
    if (mode != RecordingMode::Long || !deps_.defaults->getBool(names::kLiveInsertionKey).value_or(false)) return;
    const auto& target = deps_.frontmostAppTracker->savedApp();
    if (!target) {
        v2log("Type as I speak: no window to type into — the text follows at the end");
        return;
    }
    live_.active = true;
    live_.target = target;
}

void AppDelegate::liveResultArrived() {
    if (!live_.active || live_.stopped || liveSession_ != sessionNumber_) return;
    const auto stable = deps_.transcriptAssembler->stableTranscript();
    if (!liveTranscript_.update(stable.text, stable.wholeFinals)) {
        stopLiveInsertion("Type as I speak stopped: the text changed under what was typed",
                          "\u26A0\uFE0F Type as I speak stopped — the rest follows at the end");
        return;
    }
    sendLiveText();
}

void AppDelegate::sendLiveText() {
    if (!live_.active || live_.stopped || live_.waiting || live_.endPending) return;
    const std::string text = liveTranscript_.takeReady();
    if (text.empty()) return;
    auto alive = alive_.token();
    auto main = deps_.mainQueue;
    const auto session = liveSession_;
    deps_.clipboardManager->pasteTextInto(text, *live_.target,
                                          [this, alive, main, session](const DeliveryResult& result) {
                                              main->post([this, alive, session, result] {
                                                  if (alive.expired()) return;
                                                  liveDeliveryDidFinish(session, result);
                                              });
                                          });
}

void AppDelegate::liveDeliveryDidFinish(std::uint64_t session, const DeliveryResult& result) {
    PARLOVO_CHECK_THREAD(mainThread_);
    if (session != liveSession_) return;
    using Outcome = DeliveryResult::Outcome;
    liveTranscript_.deliveryDidFinish(result.wasDelivered());
    if (result.outcome == Outcome::NotFocused && !live_.endPending && !live_.stopped) {
        if (!live_.waiting) {
            live_.waiting = true;
            // By application id: on Wayland a window's name is its title (a subject, a file name).
            v2log("Type as I speak: " +
                  (live_.target->bundleId.empty() ? std::string("the window") : live_.target->bundleId) +
                  " is not focused — the text waits");
            setLiveNotice("\u23F8 Text waiting for " + live_.target->name);
            auto alive = alive_.token();
            liveFocusTimer_ = std::make_unique<RepeatingTimer>(deps_.mainQueue, kLiveFocusPollSeconds, [this, alive] {
                if (alive.expired()) return;
                liveFocusCheck();
            });
        }
    } else if (result.outcome == Outcome::NotDelivered && !live_.stopped) {
        stopLiveInsertion(
            "Type as I speak stopped: a delivery failed (" + result.reason + ") — the rest follows at the end",
            "\u26A0\uFE0F Typing failed — the rest follows at the end");
    }
    if (live_.endPending) {
        if (!liveTranscript_.isDeliveryOut()) deliverLiveRest();
        return;
    }
    sendLiveText();
}

void AppDelegate::liveFocusCheck() {
    PARLOVO_CHECK_THREAD(mainThread_);
    if (!live_.waiting || !live_.target) return;
    const auto front = deps_.workspace->frontmostApplication();
    if (!front || !isSameWindow(*front, *live_.target)) return;
    live_.waiting = false;
    liveFocusTimer_.reset();
    setLiveNotice("");
    v2log("Type as I speak: " + live_.target->name + " is focused again — the waiting text follows");
    sendLiveText();
}

void AppDelegate::stopLiveInsertion(const std::string& logLine, const std::string& notice) {
    live_.stopped = true;
    live_.waiting = false;
    liveFocusTimer_.reset();
    v2log(logLine);
    setLiveNotice(notice);
}

void AppDelegate::setLiveNotice(const std::string& notice) {
    if (live_.notice == notice) return;
    live_.notice = notice;
    // Only while the session's text is on screen; at the end the overlay hides anyway.
    if (!appState_.isIdle()) showTranscript(deps_.transcriptAssembler->fullTranscript());
}

void AppDelegate::showTranscript(const std::string& text) {
    if (!overlay_.viewController) return;
    // The notice goes last: the overlay keeps the tail of a long text in view.
    overlay_.viewController->updateTranscript(live_.notice.empty() ? text : text + "\n" + live_.notice);
}

bool AppDelegate::finishLiveInsertion(const std::string& text) {
    if (!live_.active || liveSession_ != sessionNumber_) return false;
    liveFocusTimer_.reset();
    live_.waiting = false;
    live_.notice.clear();
    if (liveTranscript_.delivered().empty() && !liveTranscript_.isDeliveryOut()) {
        live_ = {};
        return false;  // nothing landed live: the whole text, as without it
    }
    live_.endPending = true;
    live_.endText = text;
    // A live delivery still out decides what is left: it may come back untyped.
    if (!liveTranscript_.isDeliveryOut()) deliverLiveRest();
    return true;
}

void AppDelegate::deliverLiveRest() {
    const std::string rest = liveTranscript_.rest(live_.endText);
    v2log("Type as I speak: " + std::to_string(liveTranscript_.delivered().size()) + " bytes typed live, " +
          std::to_string(rest.size()) + " follow now");
    const std::string logged = transcriptForLog(live_.endText);
    live_ = {};
    if (rest.empty()) {
        // Every part of it was delivered live.
        v2log("Transcript pasted: " + logged);
        saveTranscriptToHistory();
        return;
    }
    deliverAtEnd(rest, false, logged);
}

void AppDelegate::endLiveInsertion() {
    if (live_.endPending || liveSession_ != sessionNumber_) return;
    liveFocusTimer_.reset();
    live_ = {};
}

}  // namespace parlovo
