#pragma once
// The environment of a history test: an in-memory keyring, a temporary data folder, a
// clock the test sets, a log capture and a record of the change notifications (with what
// the file held at the moment each was posted).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "ReferenceGcm.h"
#include "fakes/FakeCredentialStore.h"
#include "fakes/LogCapture.h"
#include "fakes/TempDir.h"
#include "history/EncryptedHistoryStore.h"
#include "history/TranscriptHistory.h"

namespace parlovo::test {

class RecordingNotifications : public Notifications {
public:
    std::function<void()> onPost;  // runs inside post(), before it returns
    std::vector<std::string> posted;
    Token observe(const std::string&, std::function<void()>) override { return nullptr; }
    void post(const std::string& name) override {
        posted.push_back(name);
        if (onPost) onPost();
    }
};

class HistoryFixture : public ::testing::Test {
protected:
    LogCapture log;
    TempDir dir;
    std::shared_ptr<FakeCredentialStore> keyring = std::make_shared<FakeCredentialStore>();
    std::shared_ptr<RecordingNotifications> notifications = std::make_shared<RecordingNotifications>();
    std::string path = dir.path() + "/data/Parlovo/history.enc";
    double now = 760000000.0;

    std::unique_ptr<TranscriptHistory> open() {
        return std::make_unique<TranscriptHistory>(
            TranscriptHistory::Config{keyring, notifications, path, [this] { return now; }});
    }

    Bytes key() const {
        auto text = keyring->text(EncryptedHistoryStore::kKeyService, EncryptedHistoryStore::kKeyAccount);
        return text ? Bytes(text->begin(), text->end()) : Bytes{};
    }
    void putKey(const Bytes& k) {
        keyring->put(EncryptedHistoryStore::kKeyService, EncryptedHistoryStore::kKeyAccount,
                     std::string(k.begin(), k.end()));
    }
    bool fileExists() const { return std::filesystem::exists(path); }
    static Bytes readBytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The files an undecodable history was set aside as, sorted.
    std::vector<std::string> asideFiles() const {
        std::vector<std::string> out;
        const auto folder = std::filesystem::path(path).parent_path();
        if (!std::filesystem::exists(folder)) return out;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().filename().string().rfind("history.enc.unreadable-", 0) == 0) out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    Bytes fileBytes() const {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void writeFile(const Bytes& b) const {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // The file's plaintext, opened with the reference cipher under the stored key.
    std::optional<std::string> plaintext() const { return referenceOpen(fileBytes(), key()); }

    // Stores `entries` as the file under the current key (created if needed).
    void seed(const std::vector<TranscriptEntry>& entries) {
        if (key().empty()) putKey(Bytes(32, 0x42));
        writeFile(referenceSeal(encodeTranscriptEntries(entries), key(), Bytes(12, 7)));
    }
    // `count` entries, newest first, timestamps count..1; `pinned(i)` for index i.
    static std::vector<TranscriptEntry> entries(int count, const std::function<bool(int)>& pinned = {}) {
        std::vector<TranscriptEntry> out;
        for (int i = 0; i < count; ++i)
            out.push_back({"entry " + std::to_string(count - i), double(count - i), 1.5, pinned && pinned(i)});
        return out;
    }
};

}  // namespace parlovo::test
