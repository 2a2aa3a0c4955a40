/*
 * Counts and cuts UTF-8 text at the character boundaries ICU reports as byte offsets. Both public
 * functions hand a callback to one shared walk, and its return value decides whether the walk goes
 * on. Empty text has no boundary after the first, so the callback never runs.
 */
#include "base/GraphemeText.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <memory>

namespace parlovo {

namespace {

// Calls fn(byteOffset) at each boundary after the first; stops when fn returns false.
template <typename Fn>
void forEachBoundary(const std::string& utf8, Fn fn) {
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    // Declared before the iterator, so the text is closed only after the iterator that reads it is
    // gone.
    std::unique_ptr<UText, decltype(&utext_close)> guard(text, &utext_close);
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without ICU's data, fall back to code points: never split a UTF-8 sequence.
        for (std::size_t i = 1; i <= utf8.size(); ++i)
            if (i == utf8.size() || (static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80)
                if (!fn(i)) return;
        return;
    }
    it->setText(text, status);
    it->first();
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next())
        if (!fn(static_cast<std::size_t>(b))) return;
}

}  // namespace

std::size_t graphemeCount(const std::string& utf8) {
    std::size_t n = 0;
    forEachBoundary(utf8, [&](std::size_t) {
        ++n;
        return true;
    });
    return n;
}

std::string truncateGraphemes(const std::string& utf8, std::size_t limit, const std::string& ellipsis) {
    std::size_t count = 0, cut = 0;
    bool longer = false;
    forEachBoundary(utf8, [&](std::size_t offset) {
        // Checked before counting: only a boundary beyond the limit proves that text is left over.
        // With limit 3, "abc" comes back unchanged and "abcd" becomes "abc...".
        if (count == limit) {
            longer = true;
            return false;
        }
        ++count;
        cut = offset;
        return true;
    });
    if (!longer) return utf8;
    return utf8.substr(0, cut) + ellipsis;
}

}  // namespace parlovo
