#pragma once
// Records the items it was asked to keep; the outcome or a failure is scripted.
#include <mutex>
#include <vector>

#include "platform/ClipboardKeeper.h"

namespace parlovo::test {

class FakeClipboardKeeper : public ClipboardKeeper {
public:
    Result<Kept> keep(const ClipboardItem& item) override {
        std::scoped_lock lock(mutex_);
        kept.push_back(item);
        if (fail) return Result<Kept>::failure("no owner started");
        return Kept{outcome, outcome == Outcome::BackgroundOwner ? 4242 : 0};
    }

    std::vector<ClipboardItem> kept;
    Outcome outcome = Outcome::BackgroundOwner;
    bool fail = false;

private:
    std::mutex mutex_;
};

}  // namespace parlovo::test
