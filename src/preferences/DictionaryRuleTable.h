#pragma once
// The dictionary editor's working copy: the rules as the user edits them, in two columns,
// limited to the dictionary's 50 entries. Texts are kept as typed; the dictionary cleans
// them when the working copy is handed back. Plain values; main thread.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "recognition/CustomDictionary.h"

namespace parlovo {

class DictionaryRuleTable {
public:
    enum class Column { Wrong, Right };
    static constexpr std::size_t kMaxRows = CustomDictionary::maxRules;

    explicit DictionaryRuleTable(std::vector<Rule> rules = {}) : rules_(std::move(rules)) {}

    const std::vector<Rule>& rules() const { return rules_; }
    std::size_t rowCount() const { return rules_.size(); }
    bool canAdd() const { return rules_.size() < kMaxRows; }

    // Appends an empty rule; false (nothing added) at the limit.
    bool addRule();
    // Removes the rule at `row`; false when no row is given or it is outside the table.
    bool removeRule(std::optional<std::size_t> row);
    // Stores an edited cell; ignored outside the table.
    void setText(std::size_t row, Column column, std::string text);
    // The cell's text; empty outside the table.
    std::string text(std::size_t row, Column column) const;

    // The explanation above the table, naming the limit.
    static std::string helpText();

private:
    std::vector<Rule> rules_;
};

}  // namespace parlovo
