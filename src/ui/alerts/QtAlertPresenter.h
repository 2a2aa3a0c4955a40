#pragma once
// Modal alerts with QMessageBox. Main thread; blocks until the user answers.
#include "app/AlertPresenter.h"

namespace parlovo {

class QtAlertPresenter : public AlertPresenter {
public:
    std::optional<std::size_t> runModal(const Alert& alert) override;
};

}  // namespace parlovo
