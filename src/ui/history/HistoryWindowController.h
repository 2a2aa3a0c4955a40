#pragma once
// The history window: every stored transcript in a searchable list, pinned ones first. A
// double-click copies a transcript; the context menu copies, pins or unpins, and deletes.
// The list follows the store: each change notification refreshes it while the window is
// open. One controller for the process, created on first use; showWindow() each time.
// Closing the window drops it (the next one starts with an empty search). GUI thread only.
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/TranscriptEntry.h"
#include "history/TranscriptHistory.h"
#include "platform/Clipboard.h"
#include "platform/Notifications.h"
#include "preferences/HistoryFilter.h"

namespace parlovo {

class HistoryRowModel;

class HistoryWindowController : public QObject {
    Q_OBJECT
public:
    struct Services {
        TranscriptHistory* history = nullptr;          // required; not owned, outlives the controller
        std::shared_ptr<Notifications> notifications;  // the store's change notification
        std::shared_ptr<Clipboard> clipboard;          // required: copies go here
        std::function<double()> clock;                 // now, for the ages; empty: the wall clock
        std::string localeId;                          // case rules of the search; empty: the user's
    };

    static constexpr int kWidth = 560;
    static constexpr int kHeight = 480;
    static constexpr int kRowHeight = 44;
    static constexpr const char* kCopyTitle = "Copy";
    static constexpr const char* kPinTitle = "Pin / Unpin";
    static constexpr const char* kDeleteTitle = "Delete";
    // Roles of the list's rows besides the shown text (Qt::DisplayRole).
    static constexpr int kFullTextRole = Qt::UserRole + 1;  // QString
    static constexpr int kAgeRole = Qt::UserRole + 2;       // QString, timeAgo
    static constexpr int kPinnedRole = Qt::UserRole + 3;    // bool

    explicit HistoryWindowController(Services services, QObject* parent = nullptr);
    ~HistoryWindowController() override;

    // Builds the window if needed, brings it to the front, refreshes the list.
    void showWindow();
    // Recomputes the rows and the count line from the store and the search text; nothing
    // while the window is closed.
    void refilter();

    // Double-click: the clicked row, or the selected one when no row was clicked (-1).
    void copySelected(int clickedRow);
    // Context menu actions, on the entry the menu was opened on (by its timestamp: rows move
    // when a dictation arrives while the menu is open).
    void copyClicked();
    void pinClicked();
    void deleteClicked();
    // Puts the row's complete text on the clipboard; nothing for a row outside the list.
    void copyEntry(int row);

    // Opens the context menu for `row` (-1: no row under the pointer) at `globalPos`.
    QMenu* openContextMenu(int row, QPoint globalPos);

    QWidget* window() const { return window_; }
    QLineEdit* searchField() const { return searchField_; }
    QListView* tableView() const { return tableView_; }
    QLabel* countLabel() const { return countLabel_; }
    const std::vector<TranscriptEntry>& filtered() const { return filtered_; }

private:
    void build();
    void windowWillClose();
    double now() const;

    Services services_;
    HistoryFilter filter_;
    std::vector<TranscriptEntry> filtered_;
    std::optional<double> menuTimestamp_;  // the entry the context menu was opened on
    Notifications::Token observation_;

    QPointer<QWidget> window_;
    QPointer<QLineEdit> searchField_;
    QPointer<QListView> tableView_;
    QPointer<QLabel> countLabel_;
    HistoryRowModel* model_ = nullptr;  // owned by the controller
    QPointer<QMenu> menu_;
};

}  // namespace parlovo
