/*
 * Shows the transcript history in a searchable window where entries can be copied, pinned or
 * deleted. Showing the window, editing the search and a change in the store all lead to
 * refilter(), which puts the matching entries in filtered_; the row model reads that vector by
 * reference and is then reset. The window and its controls exist only between showWindow() and
 * closing, while the model and the store observation last as long as the controller. Menu actions
 * remember their entry by timestamp rather than by row, because the rows can change while the menu
 * is open.
 */
#include "ui/history/HistoryWindowController.h"

#include <QAbstractListModel>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QWidget>
#include <algorithm>
#include <utility>

#include "base/DiagnosticLog.h"
#include "ui/Style.h"

namespace parlovo {

namespace {

using namespace style;

const QColor kPinTint = rgba(0.3, 0.85, 0.75);
const QColor kRowText = rgba(0.88, 0.94, 0.92);

constexpr int FullTextRole = HistoryWindowController::kFullTextRole;
constexpr int AgeRole = HistoryWindowController::kAgeRole;
constexpr int PinnedRole = HistoryWindowController::kPinnedRole;

// The top-level window: lays its three controls out as it is resized and reports its closing.
class HistoryWindow : public QWidget {
public:
    // CustomizeWindowHint turns off the default title bar hints, so just the ones listed apply: a
    // title, close and maximise, but no minimise.
    HistoryWindow()
        : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint |
                               Qt::CustomizeWindowHint) {}
    std::function<void()> onClose;
    QWidget* search = nullptr;
    QWidget* list = nullptr;
    QWidget* count = nullptr;

    // The pointers are null until build() has set them, and a resize may come earlier. At the
    // minimum size of 420 x 300 the list is 388 x 204 and ends at y = 260; the count line runs
    // from 270 to 288, 12 pixels above the bottom edge.
    void layoutControls() {
        const int w = width();
        const int h = height();
        // Search at the top, count line at the bottom, the list takes the rest.
        if (search) search->setGeometry(16, 18, w - 32, 28);
        if (list) list->setGeometry(16, 56, w - 32, h - 56 - 40);
        if (count) count->setGeometry(16, h - 12 - 18, w - 32, 18);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        layoutControls();
    }
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        // Emptying onClose before the call makes the teardown run once, even if another close
        // event reaches the window while it waits for deletion.
        auto handler = std::exchange(onClose, nullptr);
        if (handler) handler();
    }
};

// The list: a double-click reports the row under the pointer, or -1 when there is none.
class HistoryListView : public QListView {
public:
    using QListView::QListView;
    std::function<void(int)> onDoubleClick;

protected:
    // The base class is not called, so its own double-click handling and signals do not run. Event
    // positions are in viewport coordinates, which is what indexAt() expects.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (onDoubleClick) onDoubleClick(index.isValid() ? index.row() : -1);
        event->accept();
    }
};

// Our drawing of a pin, tinted.
void drawPin(QPainter& p, const QRectF& r, const QColor& tint) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    // All shapes scale with the width of the rectangle. For the 14-pixel pin of a row, the head is
    // 7 wide and 6.3 high, the collar spans y = 4.9 to 7.7, and the needle goes from there down to
    // 14 with a 1.4-pixel pen.
    const double s = r.width();
    p.translate(r.topLeft());
    p.drawEllipse(QRectF(s * 0.25, 0, s * 0.5, s * 0.45));
    QPainterPath body;
    body.moveTo(s * 0.15, s * 0.55);
    body.lineTo(s * 0.85, s * 0.55);
    body.lineTo(s * 0.62, s * 0.35);
    body.lineTo(s * 0.38, s * 0.35);
    body.closeSubpath();
    p.drawPath(body);
    p.setPen(QPen(tint, std::max(1.2, s * 0.1), Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.5, s * 0.55), QPointF(s * 0.5, s));
    p.restore();
}

// One row: the text (cut at 60 characters), its age, and a pin mark for pinned entries.
class HistoryRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), HistoryWindowController::kRowHeight};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect r = option.rect;
        painter->save();
        if (option.state & QStyle::State_Selected)
            painter->fillRect(r, withAlpha(style::kTeal, 0.16));
        else if (option.state & QStyle::State_MouseOver)
            painter->fillRect(r, rgba(1, 1, 1, 0.04));

        const int rowH = HistoryWindowController::kRowHeight;
        // The text starts 24 pixels in, so subtracting 40 leaves a margin of 16 on the right: a
        // row 388 wide gives 348 pixels of text, ending at 372.
        const int textWidth = std::max(100, r.width() - 40);
        QFont textFont = systemFont(13);
        painter->setFont(textFont);
        painter->setPen(kRowText);
        // Vertical positions are counted from the row's bottom edge: the text ends 20 pixels above
        // it and the age line starts 18 above it, which leaves a gap of 2.
        const QRect textRect(r.x() + 24, r.y() + (rowH - 20 - 18), textWidth, 18);
        const QString text = index.data(Qt::DisplayRole).toString();
        // The row text is limited by character count, not by width, so it is elided again to fit
        // the pixels available.
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));

        painter->setFont(systemFont(11));
        painter->setPen(kMuted);
        painter->drawText(QRect(r.x() + 24, r.y() + (rowH - 4 - 14), 200, 14), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(AgeRole).toString());

        // The pin takes x = 4 to 18, inside the 24 pixels left free before the text, so pinned and
        // unpinned rows stay aligned.
        if (index.data(PinnedRole).toBool())
            drawPin(*painter, QRectF(r.x() + 4, r.y() + (rowH - 22 - 14), 14, 14), kPinTint);
        painter->restore();
    }
};

}  // namespace

// The rows shown, in display order.
class HistoryRowModel : public QAbstractListModel {
public:
    // Keeps a reference to the caller's vector, not a copy: whoever changes the vector must call
    // reload() before the view reads it again.
    HistoryRowModel(const std::vector<TranscriptEntry>& rows, std::function<double()> now, QObject* parent)
        : QAbstractListModel(parent), rows_(rows), now_(std::move(now)) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        // An index made before the rows shrank can still be passed in; it gets an empty value
        // instead of reading past the end.
        if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
        const auto& entry = rows_[static_cast<std::size_t>(index.row())];
        switch (role) {
            case Qt::DisplayRole:
                return QString::fromStdString(HistoryFilter::rowText(entry.text));
            case Qt::ToolTipRole:
            case FullTextRole:
                return QString::fromStdString(entry.text);
            case AgeRole:
                // The age is worked out on each read, so a repainted row shows its age at that
                // moment.
                return QString::fromStdString(entry.timeAgo(now_()));
            case PinnedRole:
                return entry.pinned;
            case Qt::AccessibleDescriptionRole:
                return entry.pinned ? QString("Pinned") : QString();
            default:
                return {};
        }
    }

    // The vector has already been replaced when this is called, so nothing happens between the two
    // calls. The reset makes the view drop its old indexes, and the selection goes with them.
    void reload() {
        beginResetModel();
        endResetModel();
    }

private:
    const std::vector<TranscriptEntry>& rows_;
    std::function<double()> now_;
};

HistoryWindowController::HistoryWindowController(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), filter_(services_.localeId) {
    model_ = new HistoryRowModel(
        filtered_, [this] { return now(); }, this);
    if (services_.notifications) {
        // The observer holds the controller weakly, so a notification delivered after its
        // destruction does nothing.
        QPointer<HistoryWindowController> self(this);
        observation_ = services_.notifications->observe(TranscriptHistory::kDidChangeNotification, [self] {
            if (self) self->refilter();
        });
    }
}

// The observation ends first so that no change can start a refilter() during teardown. The window
// outlives this destructor until the event loop deletes it, so its close handler, which captures
// the controller, has to be cleared. The cast holds because build() stores nothing but a
// HistoryWindow in window_.
HistoryWindowController::~HistoryWindowController() {
    observation_.reset();
    if (auto* w = static_cast<HistoryWindow*>(window_.data())) {
        w->onClose = nullptr;
        w->hide();
        w->deleteLater();
    }
}

// Either value is handed to timeAgo(), so an injected clock must count from the same origin as
// referenceDateNow().
double HistoryWindowController::now() const { return services_.clock ? services_.clock() : referenceDateNow(); }

void HistoryWindowController::showWindow() {
    // parlovoctl may have changed the file since; a change announces itself and refilters.
    if (services_.history) services_.history->reloadIfChanged();
    if (!window_) build();
    // Needed even after a reload: a change announced while there was no window was skipped by
    // refilter(), and an unchanged file may announce nothing, so a new window would stay empty.
    refilter();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void HistoryWindowController::build() {
    auto* window = new HistoryWindow();
    window->setObjectName("historyWindow");
    window->setWindowTitle(QString::fromUtf8("Parlovo \u2014 History"));
    window->resize(kWidth, kHeight);
    window->setMinimumSize(420, 300);
    applyDarkPalette(window);
    window->onClose = [this] { windowWillClose(); };
    if (auto* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());

    auto* search = new QLineEdit(window);
    search->setObjectName("searchField");
    search->setPlaceholderText("Search transcripts");
    search->setClearButtonEnabled(true);
    search->setFont(systemFont(13));
    search->setStyleSheet(
        QString("QLineEdit { color: %1; background-color: rgba(255, 255, 255, 0.08);"
                " border: 1px solid rgba(255, 255, 255, 0.16); border-radius: 6px; padding: 2px 8px; }"
                "QLineEdit:focus { border: 1px solid rgba(77, 217, 191, 0.6); }")
            .arg(css(kOffWhite)));
    connect(search, &QLineEdit::textChanged, this, [this] { refilter(); });

    auto* list = new HistoryListView(window);
    list->setObjectName("historyTable");
    // The view does not take ownership of the model, which belongs to the controller and serves
    // each window built in turn.
    list->setModel(model_);
    list->setItemDelegate(new HistoryRowDelegate(list));
    // Lets the view measure one row and use its size for all, which holds because the delegate
    // gives every row the height kRowHeight.
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setMouseTracking(true);
    list->setFrameShape(QFrame::NoFrame);
    list->setStyleSheet(
        "QListView { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 0.28); border-radius: 2px;"
        " min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }");
    list->viewport()->setAutoFillBackground(false);
    list->onDoubleClick = [this](int row) { copySelected(row); };
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area this signal carries viewport coordinates, so both the hit test and the
    // conversion to a global position go through the viewport.
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& pos) {
        const QModelIndex index = list->indexAt(pos);
        openContextMenu(index.isValid() ? index.row() : -1, list->viewport()->mapToGlobal(pos));
    });

    auto* count = makeLabel({}, QRect(), systemFont(11), kMuted, window);
    count->setObjectName("countLabel");

    window->search = search;
    window->list = list;
    window->count = count;
    // The earlier resize() came before the three pointers were set, so the controls are placed
    // here explicitly.
    window->layoutControls();

    // Assigned after all controls exist, because refilter() takes a non-null window_ to mean that
    // the search field and the count label can be used.
    window_ = window;
    searchField_ = search;
    tableView_ = list;
    countLabel_ = count;
}

// Runs inside the window's close event, so the window is deleted later rather than at once.
// Clearing window_ makes refilter() ignore further store changes and the next showWindow() build a
// new window, with an empty search field. The rows are released too, and the model is reset so
// that it does not report rows that are gone.
void HistoryWindowController::windowWillClose() {
    if (menu_) menu_->close();
    if (auto* w = window_.data()) w->deleteLater();
    window_ = nullptr;
    filtered_.clear();
    model_->reload();
}

void HistoryWindowController::refilter() {
    // Without a window there is nothing to fill; showWindow() catches up when one is built.
    if (!window_ || !services_.history) return;
    auto result = filter_.apply(services_.history->history(), searchField_->text().toStdString());
    // Only the rows are moved out of the result, so its count line is still intact below.
    filtered_ = std::move(result.rows);
    model_->reload();
    countLabel_->setText(QString::fromStdString(result.countLine));
}

void HistoryWindowController::copyEntry(int row) {
    // The range check also covers the -1 that stands for no row.
    if (row < 0 || static_cast<std::size_t>(row) >= filtered_.size() || !services_.clipboard) return;
    const std::string& text = filtered_[static_cast<std::size_t>(row)].text;
    ClipboardItem item;
    // Copies the entry's whole text as its raw bytes, not the shortened text the row displays.
    item.representations.emplace_back("text/plain", std::vector<std::uint8_t>(text.begin(), text.end()));
    services_.clipboard->write({item});
}

// A double-click outside the rows passes -1 and falls back to the selection: with row 2 selected,
// entry 2 is copied. With no selection the row stays -1 and copyEntry() ignores it.
void HistoryWindowController::copySelected(int clickedRow) {
    int row = clickedRow;
    if (row < 0 && tableView_) {
        const auto selected = tableView_->selectionModel()->selectedIndexes();
        row = selected.isEmpty() ? -1 : selected.first().row();
    }
    copyEntry(row);
}

void HistoryWindowController::copyClicked() {
    if (!menuTimestamp_) return;
    // Finds the entry again because a refilter may have moved it: one that was in row 1 when the
    // menu opened may be in row 2 after a new entry appears above it. If it no longer matches the
    // search, nothing is copied.
    const auto it = std::find_if(filtered_.begin(), filtered_.end(),
                                 [&](const TranscriptEntry& e) { return e.timestamp == *menuTimestamp_; });
    if (it != filtered_.end()) copyEntry(static_cast<int>(it - filtered_.begin()));
}

void HistoryWindowController::pinClicked() {
    // The store is addressed by timestamp, so this works even if the entry has left the filtered
    // rows since the menu opened.
    if (!menuTimestamp_ || !services_.history) return;
    // The store's change notification refreshes the list.
    services_.history->togglePin(*menuTimestamp_);
}

void HistoryWindowController::deleteClicked() {
    if (!menuTimestamp_ || !services_.history) return;
    services_.history->deleteEntries(*menuTimestamp_);
}

QMenu* HistoryWindowController::openContextMenu(int row, QPoint globalPos) {
    if (!window_) return nullptr;
    if (menu_) menu_->close();
    // Cleared before the row is checked, so a menu opened outside the rows cannot act on the entry
    // of an earlier menu: its actions find no timestamp and return.
    menuTimestamp_.reset();
    if (row >= 0 && static_cast<std::size_t>(row) < filtered_.size())
        menuTimestamp_ = filtered_[static_cast<std::size_t>(row)].timestamp;
    auto* menu = new QMenu(window_);
    menu->setObjectName("historyContextMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(kCopyTitle, this, &HistoryWindowController::copyClicked);
    menu->addAction(kPinTitle, this, &HistoryWindowController::pinClicked);
    menu->addSeparator();
    menu->addAction(kDeleteTitle, this, &HistoryWindowController::deleteClicked);
    menu_ = menu;
    // popup() returns at once, unlike exec(). The menu deletes itself when it closes, so the
    // returned pointer is valid only until then.
    menu->popup(globalPos);
    return menu;
}

}  // namespace parlovo
