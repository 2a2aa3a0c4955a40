/*
 * Drives the dictionary sheet through its widgets: buttons are clicked, cells are opened and
 * filled, and the table model or the dictionary is read back. Edits stay in the table until Done
 * ends the open edit and hands the cleaned list to the dictionary, while rejecting the sheet
 * leaves the dictionary as it was. The helpers work on the editor made by open(), so a test calls
 * that first.
 */
#include "ui/preferences/DictionaryEditorController.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "fakes/LogCapture.h"
#include "fakes/QtTestApp.h"
#include "platform/MemoryUserDefaults.h"

namespace parlovo {
namespace {

class DictionaryEditorTest : public ::testing::Test {
protected:
    QApplication& app = test::qtTestApp();
    test::LogCapture log;
    CustomDictionary dictionary{std::make_shared<MemoryUserDefaults>()};
    QWidget parent;
    std::unique_ptr<DictionaryEditorController> editor;
    int dismissals = 0;

    void TearDown() override {
        // The editor goes first, then the deletions queued with deleteLater run, while the parent
        // and the dictionary still exist.
        editor.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    DictionaryEditorController& open() {
        editor = std::make_unique<DictionaryEditorController>(dictionary);
        editor->presentSheet(&parent, [this] { ++dismissals; });
        return *editor;
    }
    QAbstractItemModel* model() const { return editor->tableView()->model(); }
    int rows() const { return model()->rowCount(); }
    QPushButton* button(const char* name) const { return editor->sheet()->findChild<QPushButton*>(name); }
    // Types into a cell the way a user does: the cell's text field, then the edit ends.
    QLineEdit* startEditing(int row, int column) {
        const QModelIndex cell = model()->index(row, column);
        // When the current cell changes, the Qt view commits and closes the field open in the old
        // one, so typing into one cell after another keeps the earlier text.
        editor->tableView()->setCurrentIndex(cell);
        if (!editor->tableView()->indexWidget(cell)) editor->tableView()->edit(cell);  // "+" may have opened it
        return qobject_cast<QLineEdit*>(editor->tableView()->indexWidget(model()->index(row, column)));
    }
    void type(int row, int column, const QString& text) {
        // The field is left open with its text uncommitted, so a test can check what a button does
        // to an edit in progress. A failed assertion returns from this helper, not from the test
        // that called it.
        auto* field = startEditing(row, column);
        ASSERT_NE(field, nullptr);
        field->setText(text);
    }
};

TEST_F(DictionaryEditorTest, SheetShowsTheRulesInTwoColumns) {
    dictionary.setRules({{"kube cuddle", "Kubernetes"}, {"", "Parlovo"}});
    open();
    EXPECT_EQ(editor->sheet()->size(), QSize(440, 360));
    EXPECT_EQ(editor->sheet()->findChild<QLabel*>("titleLabel")->text(), "Custom Dictionary");
    EXPECT_EQ(
        editor->sheet()->findChild<QLabel*>("helpLabel")->text(),
        QString::fromUtf8("Words Parlovo should get right \u2014 names, jargon, products. Leave \u201CHeard as\u201D "
                          "empty to boost recognition without rewriting. Up to 50 entries."));
    EXPECT_EQ(model()->headerData(0, Qt::Horizontal).toString(), "Heard as");
    EXPECT_EQ(model()->headerData(1, Qt::Horizontal).toString(), "Replace with");
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(model()->index(0, 0).data().toString(), "kube cuddle");
    EXPECT_EQ(model()->index(1, 1).data().toString(), "Parlovo");
    EXPECT_EQ(button("removeButton")->text(), QString::fromUtf8("\u2212"));
    EXPECT_TRUE(button("doneButton")->isDefault());

    auto* field = startEditing(1, 0);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), "heard as (optional)");
    EXPECT_EQ(startEditing(1, 1)->placeholderText(), "correct spelling");
}

TEST_F(DictionaryEditorTest, AddStopsAtFiftyRowsAndRemoveFreesARow) {
    std::vector<Rule> rules;
    // One row below the limit: the first click on "+" reaches 50 and the second changes nothing.
    for (int i = 0; i < 49; ++i) rules.push_back({"", "term" + std::to_string(i)});
    dictionary.setRules(rules);
    open();
    button("addButton")->click();
    EXPECT_EQ(rows(), 50);
    button("addButton")->click();
    EXPECT_EQ(rows(), 50);

    // This clears the selection but not the current cell, so removal has to go by the selection.
    editor->tableView()->clearSelection();
    button("removeButton")->click();  // nothing selected: nothing removed
    EXPECT_EQ(rows(), 50);

    editor->tableView()->selectRow(3);
    button("removeButton")->click();
    EXPECT_EQ(rows(), 49);
    // "term3" stood in row 3, so the row after it has moved up.
    EXPECT_EQ(model()->index(3, 1).data().toString(), "term4");
    button("addButton")->click();
    EXPECT_EQ(rows(), 50);
}

TEST_F(DictionaryEditorTest, AddingKeepsTheEditInProgressAndEditsTheNewRow) {
    dictionary.setRules({{"", "Parlovo"}});
    open();
    type(0, 0, "parla vo");  // still being edited

    button("addButton")->click();

    // A click() made in code does not move the focus, so the text gets here only if the button's
    // handler ends the edit itself.
    EXPECT_EQ(model()->index(0, 0).data().toString(), "parla vo");
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(editor->tableView()->currentIndex(), model()->index(1, 0));
    EXPECT_NE(editor->tableView()->indexWidget(model()->index(1, 0)), nullptr);
}

TEST_F(DictionaryEditorTest, DoneHandsTheCleanedListToTheDictionary) {
    dictionary.setRules({{"kube", "Kubernetes"}});
    open();
    button("addButton")->click();
    type(1, 0, "only heard");  // no correct spelling: dropped
    button("addButton")->click();
    type(2, 0, "KUBE");
    type(2, 1, "kubernetes");  // a duplicate but for case: dropped
    button("addButton")->click();
    type(3, 0, " parla vo ");
    type(3, 1, "Parlovo");  // left being edited when Done is pressed

    // Of the four rows, row 1 has no spelling and row 2 repeats row 0, which leaves rows 0 and 3.
    // The field open in row 3 must be committed before the list is built, or "Parlovo" would be
    // lost and that row dropped too.
    button("doneButton")->click();

    const std::vector<Rule> expected{{"kube", "Kubernetes"}, {"parla vo", "Parlovo"}};
    EXPECT_EQ(dictionary.rules(), expected);
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(editor->sheet()->isVisible());

    // The new sheet is filled from the dictionary, so it shows the two rules kept and not the four
    // rows typed.
    open();
    EXPECT_EQ(rows(), 2);
}

TEST_F(DictionaryEditorTest, ClosingWithoutDoneKeepsTheDictionary) {
    dictionary.setRules({{"kube", "Kubernetes"}});
    open();
    type(0, 1, "Changed");
    // Adding a row ends the open edit, so "Changed" has reached the table before the sheet is
    // rejected and must still not reach the dictionary.
    button("addButton")->click();
    editor->sheet()->reject();  // Escape
    EXPECT_EQ(dictionary.rules(), (std::vector<Rule>{{"kube", "Kubernetes"}}));
    // The callback given to presentSheet reports Done, not a rejected sheet.
    EXPECT_EQ(dismissals, 0);
}

}  // namespace
}  // namespace parlovo
