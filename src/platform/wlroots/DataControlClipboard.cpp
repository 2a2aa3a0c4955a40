/*
 * Reads, replaces and clears the clipboard through the wlroots data-control protocol. Public
 * methods pass their work to the connection's event thread with run(), where the listeners also
 * change the state, so the two never overlap. An incoming offer collects its types in announced_
 * and moves to current_ when it becomes the selection; its bytes are fetched through a pipe only
 * when asked for. For content of our own, write() registers a source that stays in sources_ until
 * the compositor cancels it, and onSend() serves each reader from it. owned_ points to the source
 * that holds the clipboard now, or is null.
 */
#include "platform/wlroots/DataControlClipboard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <thread>

#include "platform/wayland/WaylandConnection.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace parlovo {

namespace {

// Writes bytes to a reader on its own thread, so a slow or stuck reader (which may be
// this very process) never holds up the event thread. It owns a copy of the bytes and
// nothing else.
void writeInBackground(int fd, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                       std::function<void()> whenWritten) {
    std::thread([fd, bytes = std::move(bytes), whenWritten = std::move(whenWritten)] {
        // A reader that closes early must not kill the process with SIGPIPE: blocked on
        // this thread, the write fails with EPIPE instead.
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
        // A pipe takes only as much as it has room for, so the rest is sent in further rounds: if
        // 65536 of 100000 bytes are accepted, the next write starts at offset 65536. Closing the
        // descriptor afterwards is what tells the reader that the data has ended.
        std::size_t done = 0;
        while (done < bytes->size()) {
            ssize_t n = ::write(fd, bytes->data() + done, bytes->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        // Reported only when every byte went into the pipe, not after an early close by the
        // reader. An empty representation counts as written.
        if (done == bytes->size() && whenWritten) whenWritten();
    }).detach();
}

}  // namespace

// Static functions that libwayland can call; the user data given with each listener is the
// clipboard object, and each passes its event on to the matching method.
struct DataControlClipboard::Listeners {
    static void dataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        static_cast<DataControlClipboard*>(data)->onDataOffer(offer);
    }
    static void selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        static_cast<DataControlClipboard*>(data)->onSelection(offer);
    }
    static void finished(void* data, zwlr_data_control_device_v1*) {
        static_cast<DataControlClipboard*>(data)->onFinished();
    }
    static void primarySelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        static_cast<DataControlClipboard*>(data)->onPrimarySelection(offer);
    }
    static void offerType(void* data, zwlr_data_control_offer_v1* offer, const char* type) {
        static_cast<DataControlClipboard*>(data)->onOfferType(offer, type);
    }
    static void send(void* data, zwlr_data_control_source_v1* source, const char* type, int32_t fd) {
        static_cast<DataControlClipboard*>(data)->onSend(source, type, fd);
    }
    static void cancelled(void* data, zwlr_data_control_source_v1* source) {
        static_cast<DataControlClipboard*>(data)->onCancelled(source);
    }
    // libwayland picks the handler by the event's position in the protocol, so the order of the
    // entries matters here and in the two tables below.
    static constexpr zwlr_data_control_device_v1_listener kDevice{dataOffer, selection, finished, primarySelection};
    static constexpr zwlr_data_control_offer_v1_listener kOffer{offerType};
    static constexpr zwlr_data_control_source_v1_listener kSource{send, cancelled};
};

// Leaves unavailableReason_ empty on success, which is what isAvailable() tests. The lambda may
// write to members because run() blocks until it has returned.
DataControlClipboard::DataControlClipboard(WaylandConnection& connection) : connection_(connection) {
    if (!connection_.isConnected()) {
        unavailableReason_ = connection_.unavailableReason();
        return;
    }
    bool ran = connection_.run([&] {
        // A data device belongs to a seat, so without one there is no clipboard to attach to.
        if (!connection_.seat()) {
            unavailableReason_ = "the Wayland compositor offers no seat";
            return;
        }
        manager_ =
            static_cast<zwlr_data_control_manager_v1*>(connection_.bind(&zwlr_data_control_manager_v1_interface, 2));
        if (!manager_) {
            unavailableReason_ = "the Wayland compositor offers no data control (clipboard)";
            return;
        }
        device_ = zwlr_data_control_manager_v1_get_data_device(manager_, connection_.seat());
        zwlr_data_control_device_v1_add_listener(device_, &Listeners::kDevice, this);
        // The device announces the current selection right away.
        if (!connection_.roundtrip()) unavailableReason_ = connection_.unavailableReason();
    });
    // In this case the lambda was not called, so no proxy was created and no other reason was set.
    if (!ran) unavailableReason_ = "the Wayland event thread is not running";
}

DataControlClipboard::~DataControlClipboard() {
    // The proxies hold this object as user data, so they are destroyed on the thread that
    // dispatches their events. The round trip then makes sure the compositor has handled the
    // destroy requests.
    connection_.run([&] {
        destroyAll();
        connection_.roundtrip();
    });
}

// Releases offers and sources before the device and the manager they came from. Everything is
// cleared or set to null, so a second call, from the destructor after onFinished(), finds nothing
// left to destroy.
void DataControlClipboard::destroyAll() {
    for (auto& [offer, types] : announced_) zwlr_data_control_offer_v1_destroy(offer);
    announced_.clear();
    if (current_.proxy) zwlr_data_control_offer_v1_destroy(current_.proxy);
    current_ = {};
    for (auto& s : sources_) zwlr_data_control_source_v1_destroy(s->proxy);
    sources_.clear();
    // Pointed into sources_, whose records have just been freed.
    owned_ = nullptr;
    if (device_) zwlr_data_control_device_v1_destroy(device_);
    device_ = nullptr;
    if (manager_) zwlr_data_control_manager_v1_destroy(manager_);
    manager_ = nullptr;
}

bool DataControlClipboard::isAvailable() const { return unavailableReason_.empty() && connection_.isConnected(); }

// A reason found by the constructor comes first; the connection's own is used only when set-up
// succeeded and the connection broke later.
std::string DataControlClipboard::unavailableReason() const {
    if (unavailableReason_.empty() && !connection_.isConnected()) return connection_.unavailableReason();
    return unavailableReason_;
}

// --- events ---

void DataControlClipboard::onDataOffer(zwlr_data_control_offer_v1* offer) {
    // Creates an empty type list for the new offer. The listener must be attached within this
    // event, because the offer's types follow directly after it.
    announced_[offer];
    zwlr_data_control_offer_v1_add_listener(offer, &Listeners::kOffer, this);
}

void DataControlClipboard::onOfferType(zwlr_data_control_offer_v1* offer, const char* type) {
    auto it = announced_.find(offer);
    // Only offers still waiting in announced_ collect types; a repeated type is kept once, in the
    // order of first mention.
    if (it == announced_.end() || !type || !*type) return;
    if (std::find(it->second.begin(), it->second.end(), type) == it->second.end()) it->second.push_back(type);
}

// Takes over the proxy and the types of the offer and destroys the one it replaces. A null offer
// means the clipboard is empty; it still counts as a change.
void DataControlClipboard::onSelection(zwlr_data_control_offer_v1* offer) {
    if (current_.proxy) zwlr_data_control_offer_v1_destroy(current_.proxy);
    current_ = {};
    if (offer) {
        current_.proxy = offer;
        auto it = announced_.find(offer);
        if (it != announced_.end()) {
            current_.types = std::move(it->second);
            announced_.erase(it);
        }
    }
    // Lets a readCurrent() that is waiting on a pipe notice that its offer has just been
    // destroyed.
    ++selectionGeneration_;
    ++changeCount_;
}

void DataControlClipboard::onPrimarySelection(zwlr_data_control_offer_v1* offer) {
    // The primary selection is not ours to save or restore.
    if (!offer) return;
    // Removed from the map as well, or destroyAll() would destroy the same proxy a second time.
    announced_.erase(offer);
    zwlr_data_control_offer_v1_destroy(offer);
}

// The compositor has ended the device, so all proxies go. With manager_ and device_ null, later
// calls of write() and clear() send no request.
void DataControlClipboard::onFinished() {
    destroyAll();
    ++changeCount_;
}

// We own fd from here on: it is either passed to the writer thread, which closes it, or closed
// here when the source or the type is unknown. Otherwise the reader would wait for an end that
// does not come.
void DataControlClipboard::onSend(zwlr_data_control_source_v1* source, const char* type, int fd) {
    auto it = std::find_if(sources_.begin(), sources_.end(), [&](const auto& s) { return s->proxy == source; });
    if (it == sources_.end() || !type) {
        ::close(fd);
        return;
    }
    for (const auto& [t, bytes] : (*it)->item.representations) {
        if (t == type) {
            // The thread gets a copy of the bytes, because the source may be cancelled and freed
            // while a slow reader is still taking them. The callback captures the observer instead
            // of this, so it does not use the clipboard object.
            writeInBackground(fd, std::make_shared<const std::vector<std::uint8_t>>(bytes),
                              [observer = readObserver_, t = std::string(type)] { observer->notify(t); });
            return;
        }
    }
    ::close(fd);
}

// Another selection has replaced this source. After two writes in a row the first source is
// cancelled while owned_ already points to the second, hence the comparison before owned_ is
// reset.
void DataControlClipboard::onCancelled(zwlr_data_control_source_v1* source) {
    auto it = std::find_if(sources_.begin(), sources_.end(), [&](const auto& s) { return s->proxy == source; });
    if (it == sources_.end()) return;
    if (owned_ == it->get()) owned_ = nullptr;
    zwlr_data_control_source_v1_destroy(source);
    sources_.erase(it);
}

// --- requests ---

std::vector<ClipboardItem> DataControlClipboard::readCurrent() {
    // What we wrote ourselves is still in memory, so it needs no pipe.
    if (owned_) return {owned_->item};
    // A selection that changes while we read is read again, from the start.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!current_.proxy || current_.types.empty()) return {};
        // Waiting below dispatches events, so onSelection() can replace current_ in the middle of
        // a read. The number reveals that, and the copied types keep the loop valid meanwhile.
        const std::uint64_t generation = selectionGeneration_;
        const std::vector<std::string> types = current_.types;
        ClipboardItem item;
        bool changed = false;
        for (const std::string& type : types) {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0) break;
            zwlr_data_control_offer_v1_receive(current_.proxy, type.c_str(), fds[1]);
            // The request must leave now for the owner to start writing. It carries its own
            // duplicate of the write end; ours is closed next, because the pipe reports its end
            // only when no write end is open.
            wl_display_flush(connection_.display());
            ::close(fds[1]);
            std::vector<std::uint8_t> bytes;
            bool complete = false;
            // One limit for the whole transfer of this type, so an owner that sends a few bytes at
            // a time cannot prolong it.
            const auto deadline = std::chrono::steady_clock::now() + kReadTimeout;
            for (;;) {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0 || !connection_.waitReadable(fds[0], left)) break;
                std::uint8_t buf[65536];
                ssize_t n = ::read(fds[0], buf, sizeof buf);
                if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                if (n <= 0) {
                    // Only the end of the pipe makes the data complete. After a timeout or a read
                    // error the bytes collected so far are dropped, so a truncated representation
                    // is not returned.
                    complete = n == 0;
                    break;
                }
                bytes.insert(bytes.end(), buf, buf + n);
            }
            ::close(fds[0]);
            // Checked before current_.proxy is used again, since the offer this pass started with
            // no longer exists.
            if (selectionGeneration_ != generation) {
                changed = true;
                break;
            }
            // A type that failed is left out and the others are kept: if the second of three times
            // out, the item holds the first and the third.
            if (complete) item.representations.emplace_back(type, std::move(bytes));
        }
        if (changed) continue;
        if (item.representations.empty()) return {};
        return {std::move(item)};
    }
    // The selection changed during all three attempts, so the result is empty rather than a mix of
    // two selections.
    return {};
}

std::vector<ClipboardItem> DataControlClipboard::items() const {
    std::vector<ClipboardItem> out;
    if (!isAvailable()) return out;
    // Reading dispatches events that change members, although for the caller it is a query.
    auto* self = const_cast<DataControlClipboard*>(this);
    connection_.run([&] { out = self->readCurrent(); });
    return out;
}

// Answers from the recorded types without transferring data. The result has one inner list, or
// none when the clipboard is empty or unavailable.
std::vector<std::vector<std::string>> DataControlClipboard::itemTypes() const {
    std::vector<std::vector<std::string>> out;
    if (!isAvailable()) return out;
    connection_.run([&] {
        std::vector<std::string> types;
        if (owned_) {
            for (const auto& [type, bytes] : owned_->item.representations) types.push_back(type);
        } else if (current_.proxy) {
            types = current_.types;
        }
        if (!types.empty()) out.push_back(std::move(types));
    });
    return out;
}

// A selection has a single source, so only the first item is written. An empty list, or a first
// item without representations, clears the clipboard instead.
std::int64_t DataControlClipboard::write(const std::vector<ClipboardItem>& items) {
    if (items.empty() || items.front().representations.empty()) return clear();
    if (!isAvailable()) return changeCount();
    connection_.run([&] {
        if (!manager_ || !device_) return;
        auto source = std::make_unique<Source>();
        for (const auto& [type, bytes] : items.front().representations) {
            // The first entry of a type wins: with "text/plain" given twice, the second one's
            // bytes are ignored. Entries with an empty type are skipped.
            if (type.empty() || source->item.hasType(type)) continue;
            source->item.representations.emplace_back(type, bytes);
        }
        source->proxy = zwlr_data_control_manager_v1_create_data_source(manager_);
        zwlr_data_control_source_v1_add_listener(source->proxy, &Listeners::kSource, this);
        // All types are offered before the source becomes the selection; the protocol treats a
        // later offer as an error.
        for (const auto& [type, bytes] : source->item.representations)
            zwlr_data_control_source_v1_offer(source->proxy, type.c_str());
        zwlr_data_control_device_v1_set_selection(device_, source->proxy);
        // Set before the round trip, which may already deliver the cancellation of the previous
        // source or a request for the new one. The pointer stays valid after the move, since only
        // the unique_ptr moves and not the record.
        owned_ = source.get();
        sources_.push_back(std::move(source));
        // Our own selection event comes back before the round trip ends, so the change
        // count returned includes this write.
        connection_.roundtrip();
    });
    return changeCount();
}

// Sets a null source as the selection. The source we had stays in sources_ until its cancellation
// arrives, and the round trip lets the resulting selection event count before the number is
// returned.
std::int64_t DataControlClipboard::clear() {
    if (!isAvailable()) return changeCount();
    connection_.run([&] {
        if (!device_) return;
        zwlr_data_control_device_v1_set_selection(device_, nullptr);
        owned_ = nullptr;
        connection_.roundtrip();
    });
    return changeCount();
}

bool DataControlClipboard::ownsClipboard() const {
    bool owns = false;
    // Asked on the event thread, where owned_ changes; if that thread is not running the answer is
    // false.
    connection_.run([&] { owns = owned_ != nullptr; });
    return owns;
}

}  // namespace parlovo
