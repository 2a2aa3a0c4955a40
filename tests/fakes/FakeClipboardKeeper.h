#pragma once
// Records the items it was asked to keep; the outcome or a failure is scripted.
#include <mutex>
#include <vector>

#include "platform/ClipboardKeeper.h"

namespace parlovo::test {

class FakeClipboardKeeper : public ClipboardKeeper {
public:
    Result<Outcome> keep(const ClipboardItem& item) override {
        std::scoped_lock lock(mutex_);
        kept.push_back(item);
        if (fail) return Result<Outcome>::failure("no owner started");
        return outcome;
    }

    std::vector<ClipboardItem> kept;
    Outcome outcome = Outcome::BackgroundOwner;
    bool fail = false;

private:
    std::mutex mutex_;
};

}  // namespace parlovo::test
