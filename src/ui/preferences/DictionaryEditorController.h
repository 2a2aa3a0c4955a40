#pragma once
// The custom dictionary as a two-column table in a window-modal sheet over the preferences
// window: add, edit and remove rules, and hand the edited list to the dictionary with Done.
// The working copy is taken from the dictionary when the sheet opens and given back only by
// Done; closing the sheet any other way leaves the dictionary unchanged. Created anew each
// time the sheet is shown. GUI thread only.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTableView>
#include <functional>
#include <memory>

#include "preferences/DictionaryRuleTable.h"
#include "recognition/CustomDictionary.h"

namespace parlovo {

class DictionaryRuleModel;
class DictionaryTableView;

class DictionaryEditorController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 440;
    static constexpr int kHeight = 360;

    // `dictionary` outlives the controller.
    explicit DictionaryEditorController(CustomDictionary& dictionary, QObject* parent = nullptr);
    ~DictionaryEditorController() override;

    // Copies the dictionary's rules, builds the sheet and opens it over `parent`.
    // `onDismiss` runs after Done (it may delete this controller later, not at once).
    void presentSheet(QWidget* parent, std::function<void()> onDismiss);

    // "+": ends the edit in progress (keeping it), appends an empty rule and starts editing
    // its "Heard as" cell; nothing at 50 rules.
    void addRule();
    // "−": removes the selected rule; nothing without a selection.
    void removeRule();
    // "Done" (Return): ends the edit in progress, hands the working copy to the dictionary
    // (which cleans it), closes the sheet and runs onDismiss.
    void done();

    QDialog* sheet() const { return sheet_; }
    QTableView* tableView() const;
    const DictionaryRuleTable& workingCopy() const { return table_; }

private:
    void endEditing();

    CustomDictionary& dictionary_;
    DictionaryRuleTable table_;
    std::function<void()> onDismiss_;
    QPointer<QDialog> sheet_;
    QPointer<DictionaryTableView> view_;
    DictionaryRuleModel* model_ = nullptr;  // owned by the sheet
};

}  // namespace parlovo
