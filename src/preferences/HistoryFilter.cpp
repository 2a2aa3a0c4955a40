/*
 * Narrows a list of transcripts to those containing the search text and puts the pinned ones
 * first. apply() trims the query, tests the entries through contains(), which folds both sides to
 * a comparable form, and then words the count line. The one piece of state is the Turkic flag, set
 * in the constructor and only read afterwards.
 */
#include "preferences/HistoryFilter.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstring>

#include "base/GraphemeText.h"

namespace parlovo {

namespace {

// Tab is a control character, not a space separator, so it is named separately; line breaks are
// neither and stay in the query.
bool isTrimmed(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

// Case-folded and composed, so that "É" typed precomposed matches "é" stored decomposed.
icu::UnicodeString folded(const std::string& utf8, bool turkic) {
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(utf8);
    // With the Turkic option "I" folds to dotless "ı" and "İ" to "i"; by default "I" folds to "i".
    s.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !nfc) return s;
    // Composing comes after folding because folding can itself produce decomposed text. If the
    // normalizer fails, matching goes on with the folded text alone.
    icu::UnicodeString out = nfc->normalize(s, status);
    return U_SUCCESS(status) ? out : s;
}

}  // namespace

HistoryFilter::HistoryFilter(std::string localeId) {
    const icu::Locale locale = localeId.empty() ? icu::Locale::getDefault() : icu::Locale(localeId.c_str());
    const char* language = locale.getLanguage();
    turkic_ = std::strcmp(language, "tr") == 0 || std::strcmp(language, "az") == 0;
}

std::string HistoryFilter::trimQuery(const std::string& searchText) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(searchText.data());
    const auto length = static_cast<std::int32_t>(searchText.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (!isTrimmed(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    // Stops at begin, so a text made only of spaces ends with both positions equal and gives an
    // empty query.
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (!isTrimmed(c)) break;
        end = previous;
    }
    return searchText.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool HistoryFilter::contains(const std::string& text, const std::string& query) const {
    // ICU's indexOf finds nothing for an empty needle, so this case has to be answered here.
    if (query.empty()) return true;
    return folded(text, turkic_).indexOf(folded(query, turkic_)) >= 0;
}

HistoryFilter::Result HistoryFilter::apply(const std::vector<TranscriptEntry>& history,
                                           const std::string& searchText) const {
    const std::string query = trimQuery(searchText);
    Result result;
    std::vector<TranscriptEntry> unpinned;
    for (const auto& entry : history) {
        if (!query.empty() && !contains(entry.text, query)) continue;
        (entry.pinned ? result.rows : unpinned).push_back(entry);
    }
    result.rows.insert(result.rows.end(), unpinned.begin(), unpinned.end());
    result.countLine = countLine(history.size(), result.rows.size(), query.empty());
    return result;
}

std::string HistoryFilter::countLine(std::size_t total, std::size_t shown, bool queryEmpty) {
    if (queryEmpty)
        return std::to_string(total) + " transcript" + (total == 1 ? "" : "s") + " \u00B7 double-click to copy";
    return std::to_string(shown) + " of " + std::to_string(total) + " matching";
}

std::string HistoryFilter::rowText(const std::string& text) { return truncateGraphemes(text, kRowTextLimit, "..."); }

}  // namespace parlovo
