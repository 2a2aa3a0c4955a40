#pragma once
// Clipboard through the data-control protocol (wlroots compositors, KWin): reads and sets
// the seat's selection without keyboard focus. The selection has one item. A selection
// this object writes lives only as long as this object: we serve every request for it
// from memory until another client takes the clipboard over (then it is theirs) or this
// object goes away (then the clipboard is empty, as when any Wayland client exits).
//
// Thread-safe; blocking: calls hop to the connection's event thread and wait. Reading
// another client's data waits for that client, at most kReadTimeout per type; a type it
// does not deliver in time is left out. changeCount() does not block.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clipboard.h"
#include "platform/ClipboardReadObserver.h"

struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_source_v1;
struct zwlr_data_control_offer_v1;

namespace parlovo {

class WaylandConnection;

class DataControlClipboard : public Clipboard {
public:
    static constexpr std::chrono::milliseconds kReadTimeout{2000};

    // `connection` must outlive this object.
    explicit DataControlClipboard(WaylandConnection& connection);
    ~DataControlClipboard() override;

    bool isAvailable() const;
    std::string unavailableReason() const;

    std::int64_t changeCount() const override { return changeCount_.load(); }
    std::vector<ClipboardItem> items() const override;
    std::vector<std::vector<std::string>> itemTypes() const override;
    // Offers the first item's types, in their order; an empty list clears the clipboard.
    std::int64_t write(const std::vector<ClipboardItem>& items) override;
    std::int64_t clear() override;

    // Whether the clipboard holds what this object wrote.
    bool ownsClipboard() const override;
    // A read is the compositor's send event for our source, done once its bytes are written.
    void setOnContentRead(std::function<void(const std::string& type)> onRead) override {
        readObserver_->set(std::move(onRead));
    }

    // Event thread only (listeners).
    struct Listeners;

private:
    struct Offer {
        zwlr_data_control_offer_v1* proxy = nullptr;
        std::vector<std::string> types;
    };
    struct Source {
        zwlr_data_control_source_v1* proxy = nullptr;
        ClipboardItem item;
    };

    // Event thread only.
    void onDataOffer(zwlr_data_control_offer_v1* offer);
    void onOfferType(zwlr_data_control_offer_v1* offer, const char* type);
    void onSelection(zwlr_data_control_offer_v1* offer);
    void onPrimarySelection(zwlr_data_control_offer_v1* offer);
    void onFinished();
    void onSend(zwlr_data_control_source_v1* source, const char* type, int fd);
    void onCancelled(zwlr_data_control_source_v1* source);
    std::vector<ClipboardItem> readCurrent();
    void destroyAll();

    WaylandConnection& connection_;
    // Shared with the writer threads, which may outlive us.
    std::shared_ptr<ClipboardReadObserver> readObserver_ = std::make_shared<ClipboardReadObserver>();
    std::string unavailableReason_;  // set in the constructor only
    std::atomic<std::int64_t> changeCount_{0};

    // Event thread only.
    zwlr_data_control_manager_v1* manager_ = nullptr;
    zwlr_data_control_device_v1* device_ = nullptr;
    std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> announced_;  // before selection
    Offer current_;
    std::uint64_t selectionGeneration_ = 0;
    std::vector<std::unique_ptr<Source>> sources_;  // ours, until the compositor cancels them
    Source* owned_ = nullptr;                       // the one that is the selection now
};

}  // namespace parlovo
