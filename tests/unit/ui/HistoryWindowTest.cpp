/*
 * Drives the history window through its own widgets while a TranscriptHistory keeps its entries in
 * a temporary directory, with a fake clipboard and keyring around it. A test adds transcripts to
 * the store, the store's notifications go out through mainQueue, and the window's model is then
 * read back as plain strings. Nothing runs in the background, so the helpers run mainQueue until
 * it is idle before a test looks at the rows. The store and the window read the same `now`, which
 * makes timestamps and ages exact. Rows are listed newest first with pinned ones on top, so a row
 * number and an index into history() can mean different entries.
 */
#include "ui/history/HistoryWindowController.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTest>

#include "fakes/FakeClipboard.h"
#include "fakes/FakeCredentialStore.h"
#include "fakes/LogCapture.h"
#include "fakes/QtTestApp.h"
#include "fakes/TempDir.h"
#include "fakes/VirtualClock.h"
#include "platform/QueueNotifications.h"

namespace parlovo {
namespace {

// Members are declared in the order they depend on one another: the application before any widget,
// mainQueue before the notifications built on it, and the store before the controller that holds a
// raw pointer to it. Destruction runs the other way round, so a new member belongs below
// everything it uses.
class HistoryWindowTest : public ::testing::Test {
protected:
    QApplication& app = test::qtTestApp();
    test::LogCapture log;
    test::TempDir dir;
    test::VirtualClock mainQueue;
    std::shared_ptr<QueueNotifications> notifications = std::make_shared<QueueNotifications>(mainQueue);
    std::shared_ptr<test::FakeClipboard> clipboard = std::make_shared<test::FakeClipboard>();
    // Seconds, read by the store and the window through lambdas. Changing it moves both clocks at
    // once.
    double now = 760000000.0;
    std::shared_ptr<test::FakeCredentialStore> keyring = std::make_shared<test::FakeCredentialStore>();
    TranscriptHistory history{
        TranscriptHistory::Config{keyring, notifications, dir.path() + "/history.enc", [this] { return now; }}};
    std::unique_ptr<HistoryWindowController> controller;

    void SetUp() override {
        controller = std::make_unique<HistoryWindowController>(
            HistoryWindowController::Services{&history, notifications, clipboard, [this] { return now; }, "en_US"});
    }
    void TearDown() override {
        // No event loop runs here, so objects given to deleteLater would stay alive. Sending the
        // DeferredDelete events by hand frees them while the store and the application still
        // exist.
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Adds transcripts oldest first, one minute apart; the store lists them newest first.
    void add(const std::vector<std::string>& texts) {
        // Advancing the clock after each entry gives every transcript its own timestamp, which the
        // tests use as its key for pinning and deleting. It also leaves `now` one minute past the
        // last entry added.
        for (const auto& t : texts) {
            history.addTranscript(t, Seconds{2.0});
            now += 60;
        }
        mainQueue.runUntilIdle();
    }
    void search(const QString& text) {
        // setText signals the change just as typing does. Running the queue afterwards lets any
        // refresh it posted finish before the rows are read.
        controller->searchField()->setText(text);
        mainQueue.runUntilIdle();
    }
    // Reads one role from every row, top to bottom. A boolean becomes "true" or "false" as a
    // string, which is how the pinned role is compared.
    QStringList rows(int role = Qt::DisplayRole) const {
        QStringList out;
        auto* model = controller->tableView()->model();
        for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, 0).data(role).toString();
        return out;
    }
    QString countLine() const { return controller->countLabel()->text(); }
    // Returns every copy made since the test began, oldest first, so a test that copies twice has
    // to expect both. Each write must hold one item with a single text/plain form.
    std::vector<std::string> copied() const {
        std::vector<std::string> out;
        for (const auto& write : clipboard->writes) {
            EXPECT_EQ(write.size(), 1u);
            EXPECT_EQ(write[0].representations.size(), 1u);
            EXPECT_EQ(write[0].representations[0].first, "text/plain");
            const auto& bytes = write[0].representations[0].second;
            out.emplace_back(bytes.begin(), bytes.end());
        }
        return out;
    }
    // Picks the action by its title, so the position of an entry in the menu does not matter. A
    // row of -1 stands for a click below the rows, and a menu is still expected then.
    void chooseFromMenu(int row, const char* title) {
        QMenu* menu = controller->openContextMenu(row, QPoint(10, 10));
        ASSERT_NE(menu, nullptr);
        for (auto* action : menu->actions())
            if (action->text() == title) action->trigger();
        mainQueue.runUntilIdle();
    }
    // visualRect answers in viewport coordinates, so clicks at this point have to be sent to the
    // viewport and not to the view.
    QPoint rowCenter(int row) const {
        auto* view = controller->tableView();
        return view->visualRect(view->model()->index(row, 0)).center();
    }
};

TEST_F(HistoryWindowTest, EmptyHistoryShowsNoRowsAndTheCountLine) {
    controller->showWindow();
    EXPECT_EQ(controller->window()->windowTitle(), QString::fromUtf8("Parlovo \u2014 History"));
    EXPECT_EQ(controller->window()->size(), QSize(560, 480));
    EXPECT_EQ(controller->searchField()->placeholderText(), "Search transcripts");
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_EQ(countLine(), QString::fromUtf8("0 transcripts \u00B7 double-click to copy"));
}

TEST_F(HistoryWindowTest, SearchFiltersByTrimmedQueryIgnoringCase) {
    add({"Buy milk", "say hello to Ada", "Hello world"});
    controller->showWindow();
    struct Case {
        QString query;
        QStringList rows;
        QString countLine;
    };
    // A query of three spaces trims to nothing and counts as no search: all rows show and the
    // count line keeps its usual wording. " milk " is trimmed before matching, otherwise its
    // trailing space would miss "Buy milk".
    const Case cases[] = {
        {"   ",
         {"Hello world", "say hello to Ada", "Buy milk"},
         QString::fromUtf8("3 transcripts \u00B7 double-click to copy")},
        {"HELLO", {"Hello world", "say hello to Ada"}, "2 of 3 matching"},
        {" milk ", {"Buy milk"}, "1 of 3 matching"},
        {"nothing", {}, "0 of 3 matching"},
    };
    for (const auto& c : cases) {
        search(c.query);
        EXPECT_EQ(rows(), c.rows) << c.query.toStdString();
        EXPECT_EQ(countLine(), c.countLine) << c.query.toStdString();
    }
}

TEST_F(HistoryWindowTest, PinnedEntriesComeFirstAndUnpinningReturnsToStoreOrder) {
    add({"from yesterday", "older pinned", "a minute ago"});
    // Indexes follow the store's order, newest first: 0 is "a minute ago", 1 "older pinned", 2
    // "from yesterday". Pinning the entry at 2 does not shift the one at 1.
    history.togglePin(history.history()[2].timestamp);  // "from yesterday"
    history.togglePin(history.history()[1].timestamp);  // "older pinned"
    controller->showWindow();
    EXPECT_EQ(rows(), (QStringList{"older pinned", "from yesterday", "a minute ago"}));
    EXPECT_EQ(rows(HistoryWindowController::kPinnedRole), (QStringList{"true", "true", "false"}));

    // Row 0 is "older pinned". Once unpinned it falls below "a minute ago", which was added 60
    // seconds after it.
    chooseFromMenu(0, HistoryWindowController::kPinTitle);
    EXPECT_EQ(rows(), (QStringList{"from yesterday", "a minute ago", "older pinned"}));
}

TEST_F(HistoryWindowTest, RowsCutLongTextButCopiesAreWhole) {
    const std::string sixty(60, 'a');
    // The limit is 60 characters: sixty stays whole, while this one loses its 61st and gains
    // "...". The final "c" would be missing from a copy taken from the row's text instead of the
    // entry.
    const std::string sixtyOne = std::string(60, 'b') + "c";
    add({sixtyOne, sixty});
    controller->showWindow();
    EXPECT_EQ(rows(),
              (QStringList{QString::fromStdString(sixty), QString::fromStdString(std::string(60, 'b') + "...")}));
    // The entries were added at 760000000 and 760000060 and the clock now stands at 760000120, so
    // they are 120 and 60 seconds old.
    EXPECT_EQ(rows(HistoryWindowController::kAgeRole), (QStringList{"1m ago", "2m ago"}));

    auto* viewport = controller->tableView()->viewport();
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, rowCenter(1));
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, rowCenter(0));
    EXPECT_EQ(copied(), (std::vector<std::string>{sixtyOne, sixty}));
}

TEST_F(HistoryWindowTest, DoubleClickBelowTheRowsCopiesTheSelectedRowOrNothing) {
    add({"second", "first"});
    controller->showWindow();
    auto* view = controller->tableView();
    const QPoint empty(20, view->viewport()->height() - 5);
    ASSERT_FALSE(view->indexAt(empty).isValid());

    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, empty);
    EXPECT_TRUE(clipboard->writes.empty());

    // "first" was added last and so is row 0, which makes row 1 "second".
    view->setCurrentIndex(view->model()->index(1, 0));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, empty);
    EXPECT_EQ(copied(), std::vector<std::string>{"second"});
}

TEST_F(HistoryWindowTest, ContextMenuCopiesAndDeletesTheRowItWasOpenedOn) {
    add({"keep", "remove me"});
    controller->showWindow();
    QMenu* menu = controller->openContextMenu(0, QPoint(10, 10));
    QStringList titles;
    for (auto* action : menu->actions()) titles << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(titles, (QStringList{"Copy", "Pin / Unpin", "-", "Delete"}));
    menu->close();

    chooseFromMenu(1, HistoryWindowController::kCopyTitle);
    EXPECT_EQ(copied(), std::vector<std::string>{"keep"});

    chooseFromMenu(0, HistoryWindowController::kDeleteTitle);
    EXPECT_EQ(rows(), QStringList{"keep"});
    EXPECT_EQ(countLine(), QString::fromUtf8("1 transcript \u00B7 double-click to copy"));

    // With no row under the menu, Delete must leave the one remaining entry alone.
    chooseFromMenu(-1, HistoryWindowController::kDeleteTitle);  // opened below the rows
    EXPECT_EQ(history.history().size(), 1u);
}

TEST_F(HistoryWindowTest, MenuActsOnTheEntryItWasOpenedOnWhenADictationArrivesMeanwhile) {
    for (const char* title : {HistoryWindowController::kDeleteTitle, HistoryWindowController::kPinTitle,
                              HistoryWindowController::kCopyTitle}) {
        SCOPED_TRACE(title);
        history.clearHistory();
        add({"older", "target"});
        controller->showWindow();
        // Row 0 is "target" now, but it is row 1 by the time the action runs. An action that
        // remembered the row number would hit "new dictation" instead.
        QMenu* menu = controller->openContextMenu(0, QPoint(10, 10));

        add({"new dictation"});  // every row moves down by one
        for (auto* action : menu->actions())
            if (action->text() == title) action->trigger();
        mainQueue.runUntilIdle();

        if (std::string(title) == HistoryWindowController::kDeleteTitle)
            EXPECT_EQ(rows(), (QStringList{"new dictation", "older"}));
        else if (std::string(title) == HistoryWindowController::kPinTitle)
            EXPECT_EQ(rows(), (QStringList{"target", "new dictation", "older"}));
        else
            EXPECT_EQ(copied().back(), "target");
        controller->window()->close();
    }
}

TEST_F(HistoryWindowTest, OpeningShowsWhatParlovoctlChangedMeanwhile) {
    add({"mine", "deleted by the tool"});
    const double deleted = history.history().front().timestamp;
    // A second store on the same history file and keyring, but without notifications. The window's
    // own store hears nothing of these changes, so they can only appear if opening the window
    // reads the file again.
    TranscriptHistory tool({keyring, nullptr, dir.path() + "/history.enc", [this] { return now; }});
    tool.deleteEntries(deleted);
    tool.addTranscript("from the tool", Seconds{0});

    controller->showWindow();
    mainQueue.runUntilIdle();

    EXPECT_EQ(rows(), (QStringList{"from the tool", "mine"}));
}

TEST_F(HistoryWindowTest, FollowsTheStoreLiveAndReopensWithAnEmptySearch) {
    add({"pinned", "older"});
    history.togglePin(history.history()[1].timestamp);
    controller->showWindow();
    // All three texts contain an "e", so the filter stays active without hiding any of them, and
    // the new entry has to pass through it to be counted.
    search("e");

    add({"new dictation"});
    EXPECT_EQ(rows(), (QStringList{"pinned", "new dictation", "older"}));
    EXPECT_EQ(countLine(), "3 of 3 matching");

    controller->window()->close();
    // Added while the window is closed, so the next opening must show it, below the pinned entry.
    add({"while closed"});
    controller->showWindow();
    EXPECT_EQ(controller->searchField()->text(), "");
    EXPECT_EQ(rows().first(), "pinned");
    EXPECT_EQ(rows().at(1), "while closed");
}

}  // namespace
}  // namespace parlovo
