/*
 * Compares literal inputs with exact expected results for filtering and labelling transcript
 * history, editing a capped list of dictionary rules, and building a dashboard link and microphone
 * entries. The history tests make rows with entry, pass them through apply and reduce the result
 * to its texts, so selection and order are compared together. The tests share no state, but the
 * steps of the rule table test build on each other.
 */
#include "preferences/HistoryFilter.h"

#include <gtest/gtest.h>

#include "preferences/DictionaryRuleTable.h"
#include "preferences/PreferencesModel.h"

namespace parlovo {
namespace {

// Fills the aggregate in member order. The third member is fixed at 1 because no test here
// compares it.
TranscriptEntry entry(std::string text, double timestamp, bool pinned = false) {
    return {std::move(text), timestamp, 1, pinned};
}

// Keeps the order of the rows, so one comparison with the result checks both which rows were kept
// and where they stand.
std::vector<std::string> texts(const std::vector<TranscriptEntry>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.text);
    return out;
}

TEST(HistoryFilter, ListsPinnedFirstThenStoreOrderWithTheCountLine) {
    // The input runs from newest to oldest: 500, 400, 300, 200. The pinned rows 400 and 200 move
    // to the front in that same order, followed by 500 and 300.
    const std::vector<TranscriptEntry> history = {entry("a minute ago", 500), entry("pinned yesterday", 400, true),
                                                  entry("older", 300), entry("pinned last week", 200, true)};
    const auto result = HistoryFilter("en_US").apply(history, "");
    EXPECT_EQ(texts(result.rows),
              (std::vector<std::string>{"pinned yesterday", "pinned last week", "a minute ago", "older"}));
    EXPECT_EQ(result.countLine, "4 transcripts \u00B7 double-click to copy");
}

TEST(HistoryFilter, QueryIsTrimmedAndMatchedIgnoringCase) {
    const std::vector<TranscriptEntry> history = {entry("Meeting notes for Tuesday", 3), entry("buy milk", 2),
                                                  entry("Straße und Café", 1)};
    struct Case {
        std::string search;
        std::vector<std::string> rows;
        std::string countLine;
    };
    // A search made up of tabs, no-break spaces or ideographic spaces trims to nothing and counts
    // as no query, hence the unfiltered count line. "STRASSE" finds "Straße" only under full case
    // folding, where ß becomes ss, and "e" plus U+0301 finds é only if both sides are brought to
    // one composed form.
    const Case cases[] = {
        {"   ",
         {"Meeting notes for Tuesday", "buy milk", "Straße und Café"},
         "3 transcripts \u00B7 double-click to copy"},
        {"\t\u00A0\u3000",
         {"Meeting notes for Tuesday", "buy milk", "Straße und Café"},
         "3 transcripts \u00B7 double-click to copy"},
        {"MEETING", {"Meeting notes for Tuesday"}, "1 of 3 matching"},
        {"  milk\t", {"buy milk"}, "1 of 3 matching"},
        {"caf\u00C9", {"Straße und Café"}, "1 of 3 matching"},
        {"cafe\u0301", {"Straße und Café"}, "1 of 3 matching"},  // decomposed é
        {"STRASSE", {"Straße und Café"}, "1 of 3 matching"},
        {"notes for", {"Meeting notes for Tuesday"}, "1 of 3 matching"},
        {"xyz", {}, "0 of 3 matching"},
        {"milk\n", {}, "0 of 3 matching"},  // line breaks are part of the query
    };
    // One filter serves the whole table, so a result must not depend on the query before it.
    HistoryFilter filter("en_US");
    for (const auto& c : cases) {
        const auto result = filter.apply(history, c.search);
        EXPECT_EQ(texts(result.rows), c.rows) << c.search;
        EXPECT_EQ(result.countLine, c.countLine) << c.search;
    }
}

TEST(HistoryFilter, TurkishLocaleFoldsDottedAndDotlessI) {
    const std::vector<TranscriptEntry> history = {entry("istanbul", 2), entry("ırmak", 1)};
    EXPECT_EQ(texts(HistoryFilter("tr_TR").apply(history, "İSTANBUL").rows), std::vector<std::string>{"istanbul"});
    EXPECT_EQ(texts(HistoryFilter("tr_TR").apply(history, "IRMAK").rows), std::vector<std::string>{"ırmak"});
    EXPECT_EQ(texts(HistoryFilter("en_US").apply(history, "IRMAK").rows), std::vector<std::string>{});
}

TEST(HistoryFilter, CountLineSingularAndRowTextCutAtSixtyCharacters) {
    EXPECT_EQ(HistoryFilter::countLine(0, 0, true), "0 transcripts \u00B7 double-click to copy");
    EXPECT_EQ(HistoryFilter::countLine(1, 1, true), "1 transcript \u00B7 double-click to copy");

    // The limit is inclusive: 60 characters come back unchanged, while 61 are cut to the first 60
    // plus three dots.
    const std::string sixty(60, 'x');
    EXPECT_EQ(HistoryFilter::rowText(sixty), sixty);
    EXPECT_EQ(HistoryFilter::rowText(sixty + "y"), sixty + "...");
    // User-perceived characters: a flag and an accented letter count once each.
    std::string emoji;
    // A flag is two code points of four UTF-8 bytes each, so this text holds 120 code points and
    // 480 bytes but 60 characters. Counting bytes or code points would cut it too early.
    for (int i = 0; i < 60; ++i) emoji += "\U0001F1E9\U0001F1EA";
    EXPECT_EQ(HistoryFilter::rowText(emoji), emoji);
    EXPECT_EQ(HistoryFilter::rowText(emoji + "e\u0301"), emoji + "...");
}

TEST(DictionaryRuleTable, AddsUpToTheLimitRemovesAndEditsCells) {
    // Starts one below the limit of 50, so the first add succeeds and the second is refused
    // without changing the row count.
    DictionaryRuleTable table(std::vector<Rule>(49, Rule{"w", "r"}));
    EXPECT_TRUE(table.addRule());
    EXPECT_FALSE(table.addRule());
    EXPECT_EQ(table.rowCount(), 50u);

    EXPECT_FALSE(table.removeRule(std::nullopt));
    // With 50 rows the last index is 49, so 50 is just out of range.
    EXPECT_FALSE(table.removeRule(50));
    EXPECT_TRUE(table.removeRule(0));
    EXPECT_TRUE(table.addRule());

    // Removing row 0 and adding one puts the fresh row at index 49. Its text is kept with the
    // outer spaces, and the write to the absent row 50 neither adds a row nor alters one.
    table.setText(49, DictionaryRuleTable::Column::Wrong, " kube cuddle ");
    table.setText(49, DictionaryRuleTable::Column::Right, "Kubernetes");
    table.setText(50, DictionaryRuleTable::Column::Right, "ignored");
    EXPECT_EQ(table.rules().back(), (Rule{" kube cuddle ", "Kubernetes"}));
    EXPECT_EQ(table.rowCount(), 50u);
}

TEST(PreferencesModel, DashboardAddressCarriesTheAccessTokenButNeverTheRefreshToken) {
    struct Case {
        std::string base;
        AccountSnapshot account;
        std::optional<std::string> address;
    };
    // The token is percent-encoded so that "&", "=" or "#" inside it cannot end the value early.
    // An empty account still gives an address, with an empty token. Plain http passes for the
    // loopback host but not for the public one, and a base that already has a fragment is refused
    // because the token travels in the fragment.
    const Case cases[] = {
        {"https://parlovo.app/dashboard/",
         {"a@b.c", "eyJ.a-b_c", "r1"},
         "https://parlovo.app/dashboard/#access_token=eyJ.a-b_c&type=bearer"},
        {"https://parlovo.app/dashboard/", {}, "https://parlovo.app/dashboard/#access_token=&type=bearer"},
        {"https://x.test/d",
         {std::nullopt, "a&b=c#d", "r r"},
         "https://x.test/d#access_token=a%26b%3Dc%23d&type=bearer"},
        {"http://127.0.0.1:8080/dashboard/",
         {std::nullopt, "t", "r"},
         "http://127.0.0.1:8080/dashboard/#access_token=t&type=bearer"},
        {"http://parlovo.app/dashboard/", {std::nullopt, "t", "r"}, std::nullopt},  // tokens never in clear text
        {"", {std::nullopt, "t", "r"}, std::nullopt},
        {"https://parlovo.app/dashboard/#x", {std::nullopt, "t", "r"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PreferencesModel::dashboardAddress(c.base, c.account), c.address) << c.base;
}

TEST(PreferencesModel, MicrophoneItemsNameBluetoothDevices) {
    // The suffix goes to the display name only; the device number and the order of the list stay
    // as given.
    const std::vector<AudioInputDevice> devices = {{7, "USB Mic", false}, {9, "Headset", true}};
    EXPECT_EQ(PreferencesModel::deviceItems(devices),
              (std::vector<PreferencesModel::MicItem>{{"USB Mic", 7}, {"Headset (Bluetooth)", 9}}));
}

}  // namespace
}  // namespace parlovo
