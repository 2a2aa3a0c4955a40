/*
 * Maps clipboard items to and from one QClipboard mode, chosen at construction. Reads, writes and
 * ownership queries go through onGuiThread(), which blocks the caller until they are done. write()
 * hands Qt an ObservedMimeData that reports reads to the shared observer, and items() raises
 * readingOwn_ meanwhile so that its own reads are not reported. Qt's change signal advances
 * changeCount_ and then calls onChange_.
 */
#include "platform/qt/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QObject>
#include <QThread>

#include <algorithm>

namespace parlovo {

namespace {

// Null data gives an empty list, which items() and itemTypes() treat as an empty clipboard. Qt's
// order is kept.
QStringList savedFormats(const QMimeData* md) {
    QStringList out;
    if (!md) return out;
    for (const QString& f : md->formats())
        if (!QtClipboard::isProtocolType(f.toStdString())) out.push_back(f);
    return out;
}

// Our content, telling the observer when Qt asks it for another application.
class ObservedMimeData : public QMimeData {
public:
    ObservedMimeData(std::shared_ptr<ClipboardReadObserver> observer, std::shared_ptr<bool> readingOwn)
        : observer_(std::move(observer)), readingOwn_(std::move(readingOwn)) {}

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        // The value is fetched first, so that a request for a type we do not hold is not reported
        // as a read.
        QVariant value = QMimeData::retrieveData(mimeType, type);
        if (!*readingOwn_ && value.isValid()) observer_->notify(mimeType.toStdString());
        return value;
    }

private:
    std::shared_ptr<ClipboardReadObserver> observer_;
    std::shared_ptr<bool> readingOwn_;
};

}  // namespace

bool QtClipboard::isProtocolType(const std::string& type) {
    static const char* const kProtocol[] = {
        "TARGETS",
        "MULTIPLE",
        "TIMESTAMP",
        "SAVE_TARGETS",
        "DELETE",
        "INSERT_SELECTION",
        "INSERT_PROPERTY",
        // Qt's own stand-in for an image it offers in other formats.
        "application/x-qt-image",
    };
    for (const char* p : kProtocol)
        if (type == p) return true;
    // A type without a name is treated as a protocol target as well, and so is never saved.
    return type.empty();
}

std::vector<std::pair<std::string, std::vector<std::uint8_t>>> QtClipboard::offerOrder(const ClipboardItem& item) {
    // A copy, so that the reordering leaves the caller's item as it was.
    auto types = item.representations;
    const auto named = [&](const char* name) {
        return std::find_if(types.begin(), types.end(), [&](const auto& r) { return r.first == name; });
    };
    const auto utf8 = named("text/plain;charset=utf-8");
    const auto plain = named("text/plain");
    // Only the stretch between the two moves, by one place: utf-8, html, plain, png becomes html,
    // plain, utf-8, png. If either type is absent or plain already comes first, nothing changes.
    if (utf8 != types.end() && plain != types.end() && utf8 < plain) std::rotate(utf8, utf8 + 1, plain + 1);
    return types;
}

QtClipboard::QtClipboard(Selection selection) : selection_(selection), context_(new QObject) {
    // With context_ as the receiver, the handler runs on the thread that created this object, and
    // deleting context_ in the destructor ends the connection before `this` is gone.
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, context_, [this](QClipboard::Mode mode) {
        // Qt sends this signal for every mode, so changes to the other selection must be passed
        // over.
        if (mode != static_cast<QClipboard::Mode>(this->mode())) return;
        // Counted before the callback, so that a callback asking for changeCount() sees the new
        // value.
        ++changeCount_;
        if (onChange_) onChange_();
    });
}

QtClipboard::~QtClipboard() { delete context_; }

int QtClipboard::mode() const {
    return selection_ == Selection::Primary ? QClipboard::Selection : QClipboard::Clipboard;
}

void QtClipboard::onGuiThread(const std::function<void()>& fn) const {
    // The direct call is required on the GUI thread itself, where a blocking queued call would
    // deadlock. Because both branches finish before returning, callers may capture their locals by
    // reference.
    if (QThread::currentThread() == context_->thread())
        fn();
    else
        QMetaObject::invokeMethod(context_, fn, Qt::BlockingQueuedConnection);
}

std::vector<ClipboardItem> QtClipboard::items() const {
    std::vector<ClipboardItem> out;
    onGuiThread([&] {
        *readingOwn_ = true;
        // Lowers the flag on every way out, the early return below included. Left raised, it would
        // silence the reports of other applications' reads.
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{*readingOwn_};
        const QMimeData* md = QGuiApplication::clipboard()->mimeData(static_cast<QClipboard::Mode>(mode()));
        QStringList formats = savedFormats(md);
        if (formats.isEmpty()) return;
        ClipboardItem item;
        for (const QString& f : formats) {
            QByteArray bytes = md->data(f);
            // Qt answers a type it could not read (the owner refused or timed out) with no
            // bytes; putting that back would offer the type empty.
            if (bytes.isEmpty()) continue;
            item.representations.emplace_back(f.toStdString(), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        }
        // The result holds one item at most, and none when no type gave any bytes.
        if (!item.representations.empty()) out.push_back(std::move(item));
    });
    return out;
}

std::vector<std::vector<std::string>> QtClipboard::itemTypes() const {
    std::vector<std::vector<std::string>> out;
    // Asks for the names only, not the bytes, so it can list a type that items() leaves out as
    // unreadable.
    onGuiThread([&] {
        QStringList formats =
            savedFormats(QGuiApplication::clipboard()->mimeData(static_cast<QClipboard::Mode>(mode())));
        if (formats.isEmpty()) return;
        std::vector<std::string> types;
        for (const QString& f : formats) types.push_back(f.toStdString());
        out.push_back(std::move(types));
    });
    return out;
}

std::int64_t QtClipboard::write(const std::vector<ClipboardItem>& items) {
    onGuiThread([&] {
        // X11 holds a single item: the first one is written, with all its types.
        if (items.empty()) {
            QGuiApplication::clipboard()->clear(static_cast<QClipboard::Mode>(mode()));
            return;
        }
        // Not deleted here: setMimeData() below passes ownership to the QClipboard.
        auto* md = new ObservedMimeData(readObserver_, readingOwn_);
        // The types are set in the order offerOrder() gives, and each QByteArray copies its bytes,
        // so the caller's items need not outlive the call.
        for (const auto& [type, bytes] : offerOrder(items.front()))
            md->setData(QString::fromStdString(type),
                        QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
        QGuiApplication::clipboard()->setMimeData(md, static_cast<QClipboard::Mode>(mode()));
    });
    // Read once the GUI thread has finished the write, so it includes the change signals handled
    // by then. It is the current count, not the old one plus one.
    return changeCount();
}

std::int64_t QtClipboard::clear() {
    onGuiThread([this] { QGuiApplication::clipboard()->clear(static_cast<QClipboard::Mode>(mode())); });
    return changeCount();
}

bool QtClipboard::ownsClipboard() const {
    bool owns = false;
    onGuiThread([&] {
        owns = selection_ == Selection::Primary ? QGuiApplication::clipboard()->ownsSelection()
                                                : QGuiApplication::clipboard()->ownsClipboard();
    });
    return owns;
}

void QtClipboard::setOnChange(std::function<void()> fn) {
    // Assigned on the GUI thread because the change handler reads onChange_ there, which spares a
    // lock. An empty function turns the notice off.
    onGuiThread([&] { onChange_ = std::move(fn); });
}

}  // namespace parlovo
