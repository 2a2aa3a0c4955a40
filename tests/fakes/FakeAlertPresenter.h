#pragma once
#include "app/AlertPresenter.h"
#include "fakes/CallJournal.h"

namespace parlovo::test {

// Answers every alert with `answer` and keeps the alerts it was shown.
class FakeAlertPresenter : public AlertPresenter, public RecordingFake {
public:
    explicit FakeAlertPresenter(std::shared_ptr<CallJournal> journal = nullptr)
        : RecordingFake("alert", std::move(journal)) {}
    std::optional<std::size_t> runModal(const Alert& alert) override {
        record("runModal(" + alert.message + ")");
        shown.push_back(alert);
        return answer;
    }
    std::optional<std::size_t> answer = 1;
    std::vector<Alert> shown;
};

}  // namespace parlovo::test
