/*
 * Edits a plain vector of rules by row number, checking each number first so that one past the end
 * changes nothing or reads as empty text. The row limit is tested only when a rule is added: a
 * table built with more rows keeps them and refuses new ones.
 */
#include "preferences/DictionaryRuleTable.h"

namespace parlovo {

bool DictionaryRuleTable::addRule() {
    if (!canAdd()) return false;
    rules_.push_back(Rule{});
    return true;
}

bool DictionaryRuleTable::removeRule(std::optional<std::size_t> row) {
    if (!row || *row >= rules_.size()) return false;
    // Later rules move up by one, so a row number kept from before the removal now names the
    // following rule.
    rules_.erase(rules_.begin() + static_cast<std::ptrdiff_t>(*row));
    return true;
}

void DictionaryRuleTable::setText(std::size_t row, Column column, std::string text) {
    if (row >= rules_.size()) return;
    (column == Column::Wrong ? rules_[row].wrong : rules_[row].right) = std::move(text);
}

std::string DictionaryRuleTable::text(std::size_t row, Column column) const {
    if (row >= rules_.size()) return {};
    return column == Column::Wrong ? rules_[row].wrong : rules_[row].right;
}

std::string DictionaryRuleTable::helpText() {
    return "Words Parlovo should get right \u2014 names, jargon, products. Leave \u201CHeard as\u201D empty to boost "
           "recognition without rewriting. Up to " +
           std::to_string(kMaxRows) + " entries.";
}

}  // namespace parlovo
