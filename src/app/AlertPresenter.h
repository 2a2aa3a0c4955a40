#pragma once
// Modal alerts. Main thread; runModal brings the application to the front (ignoring other
// applications) and blocks until the user answers.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace parlovo {

enum class AlertStyle { Informational, Warning, Critical };

struct Alert {
    AlertStyle style = AlertStyle::Warning;
    std::string message;
    std::string informativeText;
    std::vector<std::string> buttons;  // the first is the default
    bool operator==(const Alert&) const = default;
};

class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    // The index of the chosen button; nullopt when the alert was dismissed without one.
    virtual std::optional<std::size_t> runModal(const Alert& alert) = 0;
};

}  // namespace parlovo
