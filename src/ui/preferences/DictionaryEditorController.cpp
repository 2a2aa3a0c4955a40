/*
 * Runs a modal sheet that edits a copy of the dictionary's rules. presentSheet() fills table_ from
 * dictionary_ and builds the widgets; the model reads and writes table_ by reference, and the
 * delegate supplies the cell editors and the grey prompts. Text typed in a cell reaches table_
 * only when its editor commits, so addRule(), removeRule() and done() call endEditing() before
 * they touch the rows. done() is the one place that writes to dictionary_.
 */
#include "ui/preferences/DictionaryEditorController.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <utility>

#include "ui/Style.h"

namespace parlovo {

namespace {

using namespace style;

// Handed to each fromBottom() call below. It has to be the height given to setFixedSize(), or the
// frames shift against the sheet.
constexpr int H = DictionaryEditorController::kHeight;
// Two columns take 360 of the table's 400 pixels, which leaves room for the border and a vertical
// scroll bar. The horizontal bar is switched off, so wider columns would be cut off with no way to
// reach them.
constexpr int kColumnWidth = 180;
constexpr int kRowHeight = 22;

struct ColumnInfo {
    const char* identifier;
    const char* title;
    const char* placeholder;
    DictionaryRuleTable::Column column;
};
// Indexed directly by the model's column number, in the model and in the delegate, with no range
// check in most places. Order and count must agree with columnCount(), which answers 2.
constexpr ColumnInfo kColumns[2] = {
    {"wrong", "Heard as", "heard as (optional)", DictionaryRuleTable::Column::Wrong},
    {"right", "Replace with", "correct spelling", DictionaryRuleTable::Column::Right},
};

// Each cell is an editable text field showing its column's placeholder while empty.
class RuleCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The inherited delegate code loads and stores the text through QLineEdit's user property, so
    // no setEditorData() or setModelData() is needed here. The editor stays a direct child of
    // `parent`, the table's viewport; DictionaryTableView::endEditing() finds it by that.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        auto* field = new QLineEdit(parent);
        field->setFrame(false);
        field->setFont(systemFont(12));
        field->setObjectName(kColumns[index.column()].identifier);
        field->setPlaceholderText(kColumns[index.column()].placeholder);
        // The background is opaque because the cell is still painted underneath, and its text or
        // placeholder would show through.
        field->setStyleSheet(
            QString("QLineEdit { color: %1; background: rgb(24, 24, 32); border: none; }").arg(css(kOffWhite)));
        return field;
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // A 180 × 22 cell gets an editor of 176 × 18, so a rim of the row's own colour stays
        // visible around it.
        editor->setGeometry(option.rect.adjusted(2, 2, -2, -2));
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->font = systemFont(12);
        // Only the painted option changes. The model still answers an empty string, so the
        // placeholder can't end up in an editor or in the rules.
        if (option->text.isEmpty()) {
            option->text = kColumns[index.column()].placeholder;
            const QColor placeholder = option->palette.color(QPalette::PlaceholderText);
            option->palette.setColor(QPalette::Text, placeholder);
            // Text in a selected row is drawn with HighlightedText instead of Text, so both roles
            // need the placeholder colour.
            option->palette.setColor(QPalette::HighlightedText, placeholder);
        }
    }
};

}  // namespace

// The rules of the working copy as a two-column table.
class DictionaryRuleModel : public QAbstractTableModel {
public:
    // Keeps a reference to the controller's table_, not a copy: whoever changes table_ directly
    // must then call appended() or reset(), or the view shows stale rows.
    DictionaryRuleModel(DictionaryRuleTable& table, QObject* parent) : QAbstractTableModel(parent), table_(table) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat table: a valid parent is a cell, and cells have no children.
        return parent.isValid() ? 0 : static_cast<int>(table_.rowCount());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }

    QVariant data(const QModelIndex& index, int role) const override {
        // An index may be older than the last removal, so the row is checked against the current
        // count before table_ is read.
        if (!index.isValid() || index.row() >= rowCount()) return {};
        // Both roles answer the same raw text, so an editor opens with exactly what the cell
        // holds.
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return QString::fromStdString(
                table_.text(static_cast<std::size_t>(index.row()), kColumns[index.column()].column));
        return {};
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::EditRole || !index.isValid() || index.row() >= rowCount()) return false;
        // Stored as typed: the dictionary trims and filters when the copy is handed back.
        table_.setText(static_cast<std::size_t>(index.row()), kColumns[index.column()].column,
                       value.toString().toStdString());
        Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
        return true;
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 2)
            return QString(kColumns[section].title);
        return {};
    }

    // Expects table_ to hold the new rule already, so the new row is the last one: with 3 rules
    // before the call to addRule(), rowCount() is 4 and row is 3.
    void appended() {
        const int row = rowCount() - 1;
        beginInsertRows({}, row, row);
        endInsertRows();
    }
    // Resetting also clears the view's selection and current cell, so after a removal the user has
    // to select a row again before the next one.
    void reset() {
        beginResetModel();
        endResetModel();
    }

private:
    DictionaryRuleTable& table_;
};

// A table whose edit in progress can be ended from outside (stored, then closed).
class DictionaryTableView : public QTableView {
public:
    using QTableView::QTableView;

    // state(), commitData() and closeEditor() are protected in the Qt view, which is why this
    // subclass exists. Without an open editor the call does nothing.
    void endEditing() {
        if (state() != QAbstractItemView::EditingState) return;
        QWidget* editor = indexWidget(currentIndex());
        if (!editor) {
            // The edited cell need not be the current one: take the focused editor.
            auto* focused = QApplication::focusWidget();
            if (focused && focused->parentWidget() == viewport()) editor = focused;
        }
        if (!editor) return;
        // Commit comes before close: closing with NoHint stores nothing by itself, and the typed
        // text would be lost. NoHint also keeps the view from opening the next cell.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
};

DictionaryEditorController::DictionaryEditorController(CustomDictionary& dictionary, QObject* parent)
    : QObject(parent), dictionary_(dictionary) {}

// sheet_ is a QPointer and is already null if the parent window took the sheet with it. Otherwise
// the sheet leaves the screen at once and is deleted from the event loop.
DictionaryEditorController::~DictionaryEditorController() {
    if (sheet_) {
        sheet_->hide();
        sheet_->deleteLater();
    }
}

QTableView* DictionaryEditorController::tableView() const { return view_; }

void DictionaryEditorController::presentSheet(QWidget* parent, std::function<void()> onDismiss) {
    onDismiss_ = std::move(onDismiss);
    // Filled before the model is attached to the view, so no reset notice is needed.
    table_ = DictionaryRuleTable(dictionary_.rules());

    auto* sheet = new QDialog(parent, Qt::Sheet | Qt::Dialog);
    sheet->setObjectName("dictionarySheet");
    sheet->setWindowTitle("Custom Dictionary");
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedSize(kWidth, kHeight);
    // Closing only hides the sheet. It stays until this controller or the parent window goes, so
    // sheet_ and view_ remain usable after Done or Escape.
    sheet->setAttribute(Qt::WA_DeleteOnClose, false);
    applyDarkPalette(sheet);
    sheet_ = sheet;

    makeLabel("Custom Dictionary", fromBottom(20, 324, 300, 20, H), systemFont(14, QFont::Bold), kOffWhite, sheet)
        ->setObjectName("titleLabel");
    auto* help = makeLabel(QString::fromStdString(DictionaryRuleTable::helpText()), fromBottom(20, 276, 400, 44, H),
                           systemFont(11), rgba(0.88, 0.94, 0.92, 0.55), sheet);
    help->setObjectName("helpLabel");
    help->setWordWrap(true);
    help->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* view = new DictionaryTableView(sheet);
    view->setObjectName("dictionaryTable");
    view->setGeometry(fromBottom(20, 56, 400, 210, H));
    // setModel() and setItemDelegate() take no ownership; the view as parent is what frees both
    // objects.
    model_ = new DictionaryRuleModel(table_, view);
    view->setModel(model_);
    view->setItemDelegate(new RuleCellDelegate(view));
    view->setAlternatingRowColors(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // A first click only selects the row, which removeRule() depends on. A double click, a click
    // on the selected row, the edit key or plain typing opens the editor.
    view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                          QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view->horizontalHeader()->setFont(systemFont(11, QFont::DemiBold));
    view->setShowGrid(false);
    view->setStyleSheet(
        QString("QTableView { color: %1; background-color: rgb(20, 20, 27);"
                " alternate-background-color: rgb(28, 28, 37); border: 1px solid rgba(255, 255, 255, 0.18);"
                " selection-background-color: rgba(61, 255, 217, 0.30); selection-color: white; }"
                "QHeaderView { background-color: rgb(32, 32, 42); }"
                "QHeaderView::section { color: %1; background-color: rgb(32, 32, 42); border: none;"
                " border-bottom: 1px solid rgba(255, 255, 255, 0.12); padding-left: 4px; }")
            .arg(css(kOffWhite)));
    view_ = view;

    auto* add = new QPushButton("+", sheet);
    add->setObjectName("addButton");
    add->setGeometry(fromBottom(20, 24, 28, 24, H));
    styleRoundedButton(add, systemFont(13));
    // Buttons in a QDialog are auto-default, so a focused \"+\" would take Return away from Done.
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, &DictionaryEditorController::addRule);

    auto* remove = new QPushButton(QString::fromUtf8("\u2212"), sheet);
    remove->setObjectName("removeButton");
    remove->setGeometry(fromBottom(52, 24, 28, 24, H));
    styleRoundedButton(remove, systemFont(13));
    remove->setAutoDefault(false);
    connect(remove, &QPushButton::clicked, this, &DictionaryEditorController::removeRule);

    auto* doneButton = new QPushButton("Done", sheet);
    doneButton->setObjectName("doneButton");
    doneButton->setGeometry(fromBottom(340, 24, 80, 24, H));
    styleRoundedButton(doneButton, systemFont(13));
    doneButton->setDefault(true);  // Return
    connect(doneButton, &QPushButton::clicked, this, &DictionaryEditorController::done);

    // Like a sheet: at the top of the parent, centred.
    if (parent) {
        // For a parent window geometry() is in screen coordinates, as move() expects for a dialog.
        // A parent at x 100 and 500 wide puts the 440-wide sheet at 100 + 30 = 130.
        const QRect frame = parent->geometry();
        sheet->move(frame.x() + (frame.width() - kWidth) / 2, frame.y() + 28);
    }
    // Returns at once instead of blocking as exec() would; the outcome arrives through done().
    sheet->open();
}

void DictionaryEditorController::endEditing() {
    if (view_) view_->endEditing();
}

void DictionaryEditorController::addRule() {
    // The limit is checked before the edit is ended, so at the limit an open editor stays open.
    if (!view_ || !table_.canAdd()) return;
    endEditing();
    table_.addRule();
    model_->appended();
    const QModelIndex first = model_->index(model_->rowCount() - 1, 0);
    // Making the new cell current also lets endEditing() find its editor through currentIndex().
    view_->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view_->scrollTo(first);
    view_->edit(first);  // the text field selects its (empty) text
}

void DictionaryEditorController::removeRule() {
    if (!view_) return;
    const auto selected = view_->selectionModel()->selectedRows();
    if (selected.isEmpty()) return;
    const int row = selected.first().row();
    if (row < 0 || static_cast<std::size_t>(row) >= table_.rowCount()) return;
    // An open editor is tied to a row number. Were row 1 removed while row 2 was still being
    // edited, a later commit would land in the rule that had moved up from row 3.
    endEditing();
    table_.removeRule(static_cast<std::size_t>(row));
    model_->reset();
}

// The open edit is committed before the rules are read, so text still in a cell is included.
// onDismiss_ is emptied before it is called, so a second done() doesn't run it again, and the call
// comes last because it may dispose of this controller.
void DictionaryEditorController::done() {
    endEditing();
    dictionary_.setRules(table_.rules());
    if (sheet_) sheet_->accept();
    auto handler = std::exchange(onDismiss_, nullptr);
    if (handler) handler();
}

}  // namespace parlovo
