// Saving and loading a full history (200 entries of 500 characters): the file alone with
// an in-memory keyring, and with the real keyring round trip (needs a Secret Service, e.g.
// inside scripts/test-env). Saves include the flush to disk.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>

#include "history/EncryptedHistoryStore.h"
#include "history/HistoryCipher.h"
#include "platform/keyring/SecretServiceCredentialStore.h"

namespace parlovo {
namespace {

// Keeps items in a map keyed by both strings, so store timings can exclude the keyring round trip.
// The mutex covers each whole operation.
class MemoryCredentialStore : public CredentialStore {
public:
    // Adding under an existing pair replaces its bytes and still succeeds.
    Status add(const std::string& s, const std::string& a, const std::vector<std::uint8_t>& d) override {
        std::scoped_lock lock(mutex_);
        items_[{s, a}] = d;
        return success();
    }
    // Only a hit sets status and data; a miss returns CredentialRead as it is constructed.
    CredentialRead read(const std::string& s, const std::string& a) override {
        std::scoped_lock lock(mutex_);
        CredentialRead r;
        auto it = items_.find({s, a});
        if (it != items_.end()) {
            r.status = CredentialReadStatus::Found;
            r.data = it->second;
        }
        return r;
    }
    // Removing a pair that isn't there succeeds too.
    Status remove(const std::string& s, const std::string& a) override {
        std::scoped_lock lock(mutex_);
        items_.erase({s, a});
        return success();
    }

private:
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> items_;
};

std::vector<TranscriptEntry> fullHistory() {
    std::vector<TranscriptEntry> out;
    for (int i = 0; i < 200; ++i) {
        std::string text;
        while (text.size() < 500) text += "the quick brown fox jumps over the lazy dog " + std::to_string(i) + " ";
        // The loop stops at 500 characters or more, so this only ever cuts. For i = 0 each repeat
        // adds 46 characters: 11 repeats make 506, cut to 500.
        text.resize(500);
        out.push_back({text, 760000000.0 + i * 61.25, 12.5, i % 17 == 0});
    }
    return out;
}

// Declare it before the store that writes into it: locals are destroyed in reverse order, so the
// store is gone before the folder is deleted.
struct Folder {
    std::string path;
    Folder() {
        // mkdtemp replaces the X characters in place, so the path needs a writable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "parlovo-bench-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

// On null the benchmark is already marked as skipped, and the caller must return before its timing
// loop.
std::shared_ptr<CredentialStore> keyringFor(benchmark::State& state, bool real) {
    if (!real) return std::make_shared<MemoryCredentialStore>();
    auto keyring = std::make_shared<SecretServiceCredentialStore>();
    if (!keyring->isAvailable()) {
        state.SkipWithError("no Secret Service on the session bus (run inside scripts/test-env)");
        return nullptr;
    }
    return keyring;
}

// Times the JSON encoding, the copy into a byte vector and the encryption, with no file or keyring
// involved.
void BM_EncodeAndSeal(benchmark::State& state) {
    const auto entries = fullHistory();
    const std::vector<std::uint8_t> key(32, 7);
    for (auto _ : state) {
        const std::string json = encodeTranscriptEntries(entries);
        auto sealed = history_cipher::aesEncrypt(std::vector<std::uint8_t>(json.begin(), json.end()), key);
        benchmark::DoNotOptimize(sealed);
    }
}

void BM_Save(benchmark::State& state) {
    auto keyring = keyringFor(state, state.range(0) != 0);
    if (!keyring) return;
    Folder folder;
    EncryptedHistoryStore store(keyring, folder.path + "/Parlovo/history.enc");
    const auto entries = fullHistory();
    for (auto _ : state) benchmark::DoNotOptimize(store.save(entries));
    state.SetLabel(state.range(0) ? "with keyring" : "without keyring");
}

void BM_Load(benchmark::State& state) {
    auto keyring = keyringFor(state, state.range(0) != 0);
    if (!keyring) return;
    Folder folder;
    EncryptedHistoryStore store(keyring, folder.path + "/Parlovo/history.enc");
    // Saved once, outside the timed loop, so that only loading is measured.
    store.save(fullHistory());
    for (auto _ : state) {
        auto loaded = store.load();
        // A failed save or load would otherwise pass as a very fast result.
        if (loaded.entries.size() != 200) state.SkipWithError("the history did not load");
        benchmark::DoNotOptimize(loaded);
    }
    state.SetLabel(state.range(0) ? "with keyring" : "without keyring");
}

BENCHMARK(BM_EncodeAndSeal)->Unit(benchmark::kMicrosecond);
// Argument 0 selects the in-memory keyring, 1 the Secret Service.
BENCHMARK(BM_Save)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace parlovo

// Defines main, so it must stand outside the namespaces.
BENCHMARK_MAIN();
