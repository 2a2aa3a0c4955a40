#pragma once
// An in-memory clipboard with a change counter and an owner; records our writes and lets a
// test play another application copying something, or a write that does not take hold.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clipboard.h"

namespace parlovo::test {

class FakeClipboard : public Clipboard {
public:
    std::int64_t changeCount() const override {
        std::scoped_lock lock(mutex_);
        return count_;
    }
    std::vector<ClipboardItem> items() const override {
        std::scoped_lock lock(mutex_);
        return items_;
    }
    std::vector<std::vector<std::string>> itemTypes() const override {
        std::scoped_lock lock(mutex_);
        std::vector<std::vector<std::string>> out;
        for (const auto& item : items_) {
            std::vector<std::string> types;
            for (const auto& [t, b] : item.representations) types.push_back(t);
            out.push_back(types);
        }
        return out;
    }
    std::int64_t write(const std::vector<ClipboardItem>& items) override {
        std::scoped_lock lock(mutex_);
        writes.push_back(items);
        if (refuseWrites) {  // the selection stays with whoever had it
            owned_ = false;
            return count_;
        }
        items_ = items;
        owned_ = !items.empty();
        ++count_;
        if (readOnWrite && owned_ && onRead_) {
            auto fn = onRead_;
            mutex_.unlock();  // a clipboard manager saving every new content at once
            fn("text/plain");
            mutex_.lock();
        }
        return count_;
    }
    std::int64_t clear() override {
        std::scoped_lock lock(mutex_);
        items_.clear();
        owned_ = false;
        ++clears;
        return ++count_;
    }

    // Another application takes the clipboard; `counted` false: a change our counter
    // missed (X11 reports changes asynchronously).
    void externalWrite(std::vector<ClipboardItem> items, bool counted = true) {
        std::scoped_lock lock(mutex_);
        items_ = std::move(items);
        owned_ = false;
        if (counted) ++count_;
    }
    bool ownsClipboard() const override {
        std::scoped_lock lock(mutex_);
        return owned_;
    }
    void setOnContentRead(std::function<void(const std::string& type)> onRead) override {
        std::scoped_lock lock(mutex_);
        onRead_ = std::move(onRead);
    }
    // Another application reads our content (a paste target, a clipboard manager).
    void readByAnotherApplication(const std::string& type = "text/plain;charset=utf-8") {
        std::function<void(const std::string&)> fn;
        {
            std::scoped_lock lock(mutex_);
            if (!owned_) return;
            fn = onRead_;
        }
        if (fn) fn(type);
    }

    std::vector<std::vector<ClipboardItem>> writes;
    int clears = 0;
    bool refuseWrites = false;
    bool readOnWrite = false;  // another application reads each content of ours at once

private:
    mutable std::mutex mutex_;
    std::vector<ClipboardItem> items_;
    std::int64_t count_ = 0;
    bool owned_ = false;
    std::function<void(const std::string&)> onRead_;
};

}  // namespace parlovo::test
