/*
 * Checks how text reaches the window in front: typed in chunks, or put on the clipboard and pasted
 * with a key chord. The choice depends on the window, the force setting, secure entry, the length
 * in UTF-16 units and what the typing back end can type; the tests read it from the log and from
 * what the fakes recorded. The fixture shares one manager, its fakes and a virtual clock, while
 * tables whose rows need fresh state build a manager for each row. Delivery is queued, so tests
 * that paste run the clock before they look at the result.
 */
#include <gtest/gtest.h>

#include "DeliveryFixture.h"

namespace parlovo::test {
namespace {

using std::chrono::milliseconds;

// units counts repetitions of unit, not UTF-16 units: 5000 times an emoji of two units makes a
// text of 10000.
std::string longText(std::size_t units, const std::string& unit = "a") {
    std::string s;
    for (std::size_t i = 0; i < units; ++i) s += unit;
    return s;
}

// Without a frontmost name the fake reports no application, which stands for an unknown window.
// The log line serves twice: it is compared as it is, and its beginning tells whether the row
// expects typing or the clipboard.
struct RouteCase {
    const char* name;
    std::optional<std::string> frontmost;
    bool forceSetting;
    bool secure;
    std::string text;
    std::string logLine;
};

class Routing : public DeliveryFixture {};

TEST_F(Routing, TypingThatWouldWaitForTheTargetGoesByTheClipboardWhereTheWindowPastes) {
    struct Case {
        const char* name;
        std::optional<std::string> frontmost;
        bool mustWait;
        bool pasted;
    };
    const Case cases[] = {
        {"editor, room for every character", "Gedit", false, false},
        {"editor, more characters than free key slots", "Gedit", true, true},
        {"xterm pastes no clipboard: typed, waiting", "XTerm", true, false},
        {"urxvt alike", "URxvt", true, false},
        {"unknown window: typed", std::nullopt, true, false},
    };
    // Fresh fakes for each row, so the writes, chords and chunks found at the end belong to that
    // row alone.
    for (const auto& c : cases) {
        auto sysLog = std::make_shared<FakeSystemLog>();
        FakeClipboard cb;
        FakeKeyboardSynth keys;
        // Makes the synth say that typing this text would have to wait for the target. That alone
        // moves the editor row to the clipboard; where the window pastes no clipboard, or is
        // unknown, the text is typed all the same.
        keys.mustWait = c.mustWait;
        FakeWorkspace ws;
        MemoryUserDefaults prefs;
        if (c.frontmost) ws.frontmost = FakeWorkspace::app(*c.frontmost);
        auto m = ClipboardManagerImpl::create(
            {keys, cb, ws, prefs, deliveryQueue, notifications, sysLog, [](auto) {}, nullptr});

        m->pasteText("你好世界");
        clock.advance(5);

        // The two routes exclude each other: a pasted text leaves a clipboard write and a key
        // chord but no chunk, a typed one leaves chunks and neither of the others.
        EXPECT_EQ(!cb.writes.empty(), c.pasted) << c.name;
        EXPECT_EQ(!keys.chords.empty(), c.pasted) << c.name;
        EXPECT_EQ(keys.chunks.empty(), c.pasted) << c.name;
        if (!c.pasted) {
            // A typed text is handed to the synth once for preparation, all four characters
            // together.
            EXPECT_EQ(keys.prepared, std::vector<std::u16string>{u"你好世界"}) << c.name;
        }
    }
}

TEST_F(Routing, ChoosesTypingOrClipboardByTargetSettingAndLength) {
    const std::string emoji = "\xF0\x9F\x8E\x89";  // two UTF-16 units
    // The rows fix which rule wins. A terminal without a clipboard paste key is typed into
    // whatever else holds, and one that has such a key is pasted into even when the text is short.
    // Elsewhere the setting, secure entry or more than 10000 UTF-16 units force the clipboard:
    // 5000 emoji are exactly 10000 units and typed, 5001 are 10002 and pasted. In the log, forced
    // stands for any of these three reasons, not for the setting alone.
    const std::vector<RouteCase> cases = {
        {"terminal, forced", "kitty", true, false, "ls",
         "Paste route: clipboard (terminal:true forced:true), restore once read (at most 5.0s)"},
        {"terminal, secure entry, line feed", "Alacritty", false, true, "a\nb",
         "Paste route: clipboard (terminal:true forced:true), restore once read (at most 5.0s)"},
        {"terminal, long", "konsole", false, false, longText(10001),
         "Paste route: clipboard (terminal:true forced:true), restore once read (at most 5.0s)"},
        {"terminal, short", "Gnome-terminal", false, false, "echo hi",
         "Paste route: clipboard (terminal:true forced:false), restore once read (at most 5.0s)"},
        {"terminal, short with line feed", "kitty", false, false, "echo hi\n",
         "Paste route: clipboard (terminal:true forced:false), restore once read (at most 5.0s)"},
        {"editor, forced", "Gedit", true, false, "hi",
         "Paste route: clipboard (terminal:false forced:true), restore once read (at most 5.0s)"},
        {"editor, secure entry", "Gedit", false, true, "hi",
         "Paste route: clipboard (terminal:false forced:true), restore once read (at most 5.0s)"},
        {"no frontmost, long", std::nullopt, false, false, longText(10001),
         "Paste route: clipboard (terminal:false forced:true), restore once read (at most 5.0s)"},
        {"editor, exactly 10000 units", "Gedit", false, false, longText(10000),
         "Paste route: typed injection (10000 UTF-16 units), clipboard untouched"},
        {"editor, 10000 units of emoji", "Gedit", false, false, longText(5000, emoji),
         "Paste route: typed injection (10000 UTF-16 units), clipboard untouched"},
        {"editor, 10002 units of emoji", "Gedit", false, false, longText(5001, emoji),
         "Paste route: clipboard (terminal:false forced:true), restore once read (at most 5.0s)"},
        {"xterm is typed into", "XTerm", false, false, "a\nb",
         "Paste route: typed injection (3 UTF-16 units), clipboard untouched"},
        // Terminals with no clipboard paste key would lose a pasted text: always typed.
        {"xterm, forced", "XTerm", true, false, "hi",
         "Paste route: typed injection (2 UTF-16 units), clipboard untouched"},
        {"urxvt, its own secure keyboard on", "URxvt", false, true, "hi",
         "Paste route: typed injection (2 UTF-16 units), clipboard untouched"},
        {"st, long", "St", false, false, longText(10001),
         "Paste route: typed injection (10001 UTF-16 units), clipboard untouched"},
        // Chromium-family windows cut typed characters beyond U+FFFF: those texts are pasted.
        {"chromium, emoji", "chromium", false, false, "done " + emoji,
         "Paste route: clipboard (terminal:false forced:false), restore once read (at most 5.0s)"},
        {"electron, astral symbol", "Code", false, false, "\xF0\x9D\x84\x9E",
         "Paste route: clipboard (terminal:false forced:false), restore once read (at most 5.0s)"},
        {"chromium, up to U+FFFF", "chromium", false, false, "Gr\xC3\xBC\xC3\x9F \xE4\xBD\xA0",
         "Paste route: typed injection (6 UTF-16 units), clipboard untouched"},
        {"other window, emoji", "Gedit", false, false, emoji,
         "Paste route: typed injection (2 UTF-16 units), clipboard untouched"},
        {"terminal ids are case-sensitive", "KITTY", false, false, "x",
         "Paste route: typed injection (1 UTF-16 units), clipboard untouched"},
        {"no frontmost, short", std::nullopt, false, false, "",
         "Paste route: typed injection (0 UTF-16 units), clipboard untouched"},
    };
    for (const auto& c : cases) {
        auto sysLog = std::make_shared<FakeSystemLog>();
        FakeClipboard cb;
        FakeKeyboardSynth keys;
        FakeWorkspace ws;
        MemoryUserDefaults prefs;
        if (c.frontmost) ws.frontmost = FakeWorkspace::app(*c.frontmost);
        ws.secureInput = c.secure;
        // Stored only when true, so the other rows run with the key absent; a stored false has a
        // test of its own.
        if (c.forceSetting) prefs.setBool("forceClipboardPaste", true);
        auto m = ClipboardManagerImpl::create(
            {keys, cb, ws, prefs, deliveryQueue, notifications, sysLog, [](auto) {}, nullptr});

        m->pasteText(c.text);
        clock.advance(5);

        auto lines = sysLog->messages("clipboard");
        ASSERT_FALSE(lines.empty()) << c.name;
        // The route must be the first line on the channel, ahead of anything that the delivery
        // itself logs.
        EXPECT_EQ(lines.front(), c.logLine) << c.name;
        // rfind with position 0 can match only at the start, so this asks whether the line begins
        // with these words.
        const bool typed = c.logLine.rfind("Paste route: typed", 0) == 0;
        EXPECT_EQ(cb.writes.empty(), typed) << c.name;
        EXPECT_EQ(keys.chords.empty(), typed) << c.name;
    }
}

TEST_F(Routing, TextTheTypingBackEndCannotTypeGoesThroughTheClipboard) {
    synth.asciiOnly = true;  // as KDE's fake input with a US layout
    workspace.frontmost = FakeWorkspace::app("org.kde.kate");
    // The literal is split because a hex escape takes in every hex digit after it: \x9F followed
    // directly by e would be read as one value that is too large.
    manager->pasteText(
        "Gr\xC3\xBC\xC3\x9F"
        "e");
    // The route is chosen anew for each text: the one before, with letters outside ASCII, does not
    // make this one go by the clipboard.
    manager->pasteText("plain ASCII, typed");
    clock.runUntilIdle();
    const auto lines = log();
    EXPECT_EQ(lines.front(),
              "Paste route: clipboard (terminal:false forced:false untypeable:true), restore once read (at most 5.0s)");
    // Searched for and not taken by position, because the clipboard delivery of the first text may
    // log lines of its own in between.
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Paste route: typed injection (18 UTF-16 units), clipboard untouched"),
        lines.end());
    EXPECT_EQ(synth.chunks, (std::vector<std::u16string>{u"plain ASCII, typed"}));
    EXPECT_EQ(synth.chords.size(), 1u);  // the paste chord of the first text only
}

TEST_F(Routing, ClipboardRequestForATerminalWithoutPasteKeyTypesAndSaysWhy) {
    workspace.frontmost = FakeWorkspace::app("XTerm");

    // Asks for the clipboard outright, and the missing paste key still outweighs the request.
    manager->pasteTextThroughClipboard("hi");
    clock.runUntilIdle();

    EXPECT_TRUE(clipboard.writes.empty());
    EXPECT_EQ(synth.chunks, (std::vector<std::u16string>{u"hi"}));
    // The reason comes second, right after the route line, so the log explains why the request was
    // not followed.
    EXPECT_EQ(log()[1], "Typing: the terminal pastes no clipboard by key");
}

TEST_F(Routing, ForceSettingStoredAsFalseKeepsTyping) {
    // A stored false must count as false and not as a setting that is merely present.
    defaults.setBool("forceClipboardPaste", false);
    manager->pasteText("hi");
    clock.runUntilIdle();
    EXPECT_EQ(log().front(), "Paste route: typed injection (2 UTF-16 units), clipboard untouched");
}

TEST_F(Routing, TypesInChunksWithPausesAndReportsTheUnitCount) {
    const std::string text = std::string(19, 'a') + "\xF0\x9F\x8E\x89" + "bc";  // 23 units

    manager->pasteText(text);
    clock.runUntilIdle();

    // The emoji is a surrogate pair and would fill units 20 and 21. It must not be cut in two, so
    // the first chunk ends after the 19 letters and the pair opens the second one, with 4 units.
    // Together they make the 23 units in the log.
    EXPECT_EQ(synth.chunks, (std::vector<std::u16string>{std::u16string(19, u'a'), u"\U0001F389bc"}));
    // One pause follows each chunk, the last one included.
    EXPECT_EQ(sleeps, (std::vector<std::chrono::microseconds>{milliseconds(2), milliseconds(2)}));
    EXPECT_EQ(log(), (std::vector<std::string>{"Paste route: typed injection (23 UTF-16 units), clipboard untouched",
                                               "Injection complete (23 UTF-16 units)"}));
    EXPECT_TRUE(clipboard.writes.empty());
}

TEST_F(Routing, UndoesTemporaryKeyBindingsWhenTheSynthSaysTheyMayBeAfterTheLastTyping) {
    synth.leavesBindings = true;
    synth.untilUndoable = milliseconds(1500);
    bool settled = false;
    manager->pasteText("caf\xC3\xA9");
    // Asked for before the second text is pasted, and yet it must wait for the undoing that this
    // second text puts off.
    manager->notifyWhenSettled([&] { settled = true; });
    clock.advance(1.0);
    manager->pasteText("\xC3\xBC");  // moves the undoing further out
    // The first text alone would allow the undoing at 1.5 s. The second, pasted at 1.0 s, moves it
    // to 2.5 s, so nothing has happened at 2.49 s, and 0.02 s later there is one call for both
    // texts.
    clock.advance(1.49);
    EXPECT_EQ(synth.finishCalls, 0);
    EXPECT_FALSE(settled);

    clock.advance(0.02);
    EXPECT_EQ(synth.finishCalls, 1);
    EXPECT_TRUE(settled);
}

TEST_F(Routing, TypingWithoutTemporaryBindingsSettlesAtOnce) {
    bool settled = false;
    manager->pasteText("plain");
    manager->notifyWhenSettled([&] { settled = true; });
    clock.runUntilIdle();
    EXPECT_TRUE(settled);
    // With no bindings to undo, settling must not depend on a finish call.
    EXPECT_EQ(synth.finishCalls, 0);
}

TEST_F(Routing, EmptyTextTypesNothingAndLogsZeroUnits) {
    manager->pasteText("");
    clock.runUntilIdle();
    EXPECT_TRUE(synth.chunks.empty());
    // An empty text still goes through the typing route to its end, so the completion line appears
    // although no chunk was sent.
    EXPECT_EQ(log().back(), "Injection complete (0 UTF-16 units)");
}

TEST_F(Routing, TypingFailureIsLoggedOnceAndTheRestIsStillSent) {
    synth.failTyping = true;
    manager->pasteText(std::string(45, 'x'));
    clock.runUntilIdle();
    // The 45 units make three chunks. The fake records a chunk even when it refuses it, so this
    // shows that a failure does not stop the rest, while the log below has a single failure line
    // for all three.
    EXPECT_EQ(synth.chunks.size(), 3u);
    EXPECT_EQ(log(),
              (std::vector<std::string>{"Paste route: typed injection (45 UTF-16 units), clipboard untouched",
                                        "Typing failed: typing refused", "Injection complete (45 UTF-16 units)"}));
}

// Before typing, the modifiers are read again after each pause of 10 ms, up to 100 times, which
// makes the one second. Control held for 50 reads costs 50 pauses and needs no release; a modifier
// still held after 100 is released by the manager, and that is logged with every name.
TEST_F(Routing, WaitsUpToOneSecondForHeldModifiersThenReleasesThemBeforeTyping) {
    using Held = std::vector<std::string>;
    struct Case {
        const char* name;
        std::deque<Held> reads;  // what successive reads see, then `resting`
        Held resting;
        std::size_t waits;  // 10 ms pauses before typing
        std::vector<std::string> journal;
        std::vector<std::string> logged;  // besides the route and completion lines
    };
    const std::vector<Case> cases = {
        {"nothing held", {}, {}, 0, {"type"}, {}},
        {"shift released after three reads", {{"Shift"}, {"Shift"}, {"Shift"}}, {}, 3, {"type"}, {}},
        {"control let go within the second", std::deque<Held>(50, Held{"Control"}), {}, 50, {"type"}, {}},
        {"shift held throughout is released, never pressed again",
         {},
         {"Shift"},
         100,
         {"release", "type"},
         {"Released held modifiers: Shift"}},
        {"every modifier named",
         {},
         {"Control", "Alt", "AltGr"},
         100,
         {"release", "type"},
         {"Released held modifiers: Control+Alt+AltGr"}},
    };
    for (const auto& c : cases) {
        // The rows share the fixture's manager and fakes, so what the row before recorded has to
        // go first, or the exact comparisons below would see both.
        sleeps.clear();
        synth.journal.clear();
        systemLog->clear();
        synth.scriptedHeld = c.reads;
        synth.restingHeld = c.resting;

        manager->pasteText("x");
        clock.runUntilIdle();

        std::vector<std::chrono::microseconds> expectedSleeps(c.waits, milliseconds(10));
        expectedSleeps.push_back(milliseconds(2));  // the pause after the one chunk
        EXPECT_EQ(sleeps, expectedSleeps) << c.name;
        // Compared whole, so a modifier pressed again after the typing would show up as an extra
        // entry.
        EXPECT_EQ(synth.journal, c.journal) << c.name;
        std::vector<std::string> expectedLog{"Paste route: typed injection (1 UTF-16 units), clipboard untouched"};
        expectedLog.insert(expectedLog.end(), c.logged.begin(), c.logged.end());
        expectedLog.push_back("Injection complete (1 UTF-16 units)");
        EXPECT_EQ(log(), expectedLog) << c.name;
    }
}

TEST_F(Routing, ModifierPressedDuringALongTextIsReleasedBeforeTheNextChunk) {
    // Chunk one types; before chunk two the user holds Ctrl for good.
    synth.scriptedHeld = {{}};
    // The one scripted read sees nothing held and lets the first chunk through; every later read
    // sees Control. The release between the two type entries shows that modifiers are checked
    // before each chunk and not just once for the whole text.
    synth.restingHeld = {"Control"};

    manager->pasteText(std::string(30, 'a'));
    clock.runUntilIdle();

    EXPECT_EQ(synth.journal, (std::vector<std::string>{"type", "release", "type"}));
    EXPECT_EQ(log().back(), "Injection complete (30 UTF-16 units)");
}

TEST_F(Routing, StopsTypingWhenAModifierCannotBeReleased) {
    synth.restingHeld = {"Control"};
    // The release is tried and logged but leaves Control held. Typing on would turn the letters
    // into shortcuts, so no chunk is sent, and the log ends with how far the text got, 0 of 3
    // units, in place of the completion line.
    synth.releaseWorks = false;

    manager->pasteText("def");
    clock.runUntilIdle();

    EXPECT_TRUE(synth.chunks.empty());  // Ctrl+D would end a terminal
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "Paste route: typed injection (3 UTF-16 units), clipboard untouched",
                         "Released held modifiers: Control",
                         "Modifiers still held: Control",
                         "Typing stopped after 0 of 3 UTF-16 units: a modifier could not be released",
                     }));
}

TEST_F(Routing, DeliversTheTextWithoutControlCharactersAndRoutesByTheCleanedText) {
    // Escape, bell, carriage return and U+009B are dropped and the line feed stays. The rest of
    // the escape sequence, [201~, arrives as plain characters, so 11 UTF-16 units are left, and
    // that is the length which the route goes by.
    manager->storeTranscript(
        " a\x1b[201~b\x07\r\nc\xc2\x9b"
        "d");
    manager->pasteStoredTranscript();
    clock.runUntilIdle();

    EXPECT_EQ(synth.chunks, std::vector<std::u16string>{u" a[201~b\ncd"});
    EXPECT_EQ(log().front(), "Paste route: typed injection (11 UTF-16 units), clipboard untouched");
    // Cleaning works on the way out and leaves the stored text alone.
    EXPECT_EQ(manager->storedTranscript(),
              " a\x1b[201~b\x07\r\nc\xc2\x9b"
              "d");  // kept as the service sent it
}

TEST_F(Routing, PastesTheStoredTranscriptOnlyWhenItHasText) {
    manager->pasteStoredTranscript();
    manager->storeTranscript("");
    manager->pasteStoredTranscript();
    clock.runUntilIdle();
    // Neither a missing nor an empty transcript gets as far as choosing a route, unlike an empty
    // text given to pasteText, which is logged.
    EXPECT_TRUE(log().empty());

    manager->storeTranscript(" hello");
    // Pasting does not use the transcript up: the second call types the same text again, leading
    // space included.
    manager->pasteStoredTranscript();
    manager->pasteStoredTranscript();
    clock.runUntilIdle();
    EXPECT_EQ(synth.chunks, (std::vector<std::u16string>{u" hello", u" hello"}));
    EXPECT_EQ(manager->storedTranscript(), " hello");
}

TEST_F(Routing, ReportsPermissionsOnTheClipboardChannel) {
    manager->checkAccessibility();
    // This one flag of the fake changes both results, the trust line and the input monitoring
    // value, which goes from 0 to 1.
    workspace.accessibilityTrusted = false;
    manager->checkAccessibility();
    auto lines = log();
    // The first check logs two lines. The second logs four, because each missing permission adds
    // an error line after its status line. ASSERT stops the test here when the count is wrong,
    // before the indexing below could run past the end.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "AXIsProcessTrusted: true");
    EXPECT_EQ(lines[1], "IOHIDCheckAccess (Input Monitoring): 0");
    EXPECT_EQ(lines[2], "AXIsProcessTrusted: false");
    EXPECT_EQ(lines[4], "IOHIDCheckAccess (Input Monitoring): 1");
    // Only the two lines that say what is missing are errors.
    std::vector<SystemLog::Level> levels;
    // Levels are read from the entries because log() is compared as plain message text and does
    // not carry them.
    for (const auto& e : systemLog->entries()) levels.push_back(e.level);
    using L = SystemLog::Level;
    EXPECT_EQ(levels, (std::vector<L>{L::info, L::info, L::info, L::error, L::info, L::error}));
}

}  // namespace
}  // namespace parlovo::test
