#pragma once
// What the history window lists: the entries matching the search text, pinned ones first,
// the count line under the list and the text of each row. Plain values; any thread.
#include <cstddef>
#include <string>
#include <vector>

#include "history/TranscriptEntry.h"

namespace parlovo {

class HistoryFilter {
public:
    // Rows show at most this many user-perceived characters, then "...".
    static constexpr std::size_t kRowTextLimit = 60;

    // Case-insensitive matching follows the rules of `localeId` (an ICU locale id, e.g.
    // "tr_TR"); empty: the user's locale.
    explicit HistoryFilter(std::string localeId = {});

    struct Result {
        std::vector<TranscriptEntry> rows;  // display order
        std::string countLine;
    };

    // `history` in store order (newest first). The query is `searchText` without Unicode
    // space separators and tabs at both ends; an empty query keeps every entry. Pinned
    // entries come first, each group in store order.
    Result apply(const std::vector<TranscriptEntry>& history, const std::string& searchText) const;

    // Whether `text` contains `query`, ignoring case by the locale's rules. An empty query
    // is contained in every text.
    bool contains(const std::string& text, const std::string& query) const;

    static std::string trimQuery(const std::string& searchText);
    // "12 transcripts · double-click to copy" without a query; "3 of 12 matching" with one.
    static std::string countLine(std::size_t total, std::size_t shown, bool queryEmpty);
    // The first 60 user-perceived characters followed by "..." when the text is longer.
    static std::string rowText(const std::string& text);

private:
    bool turkic_ = false;  // Turkish and Azerbaijani fold I and İ their own way
};

}  // namespace parlovo
