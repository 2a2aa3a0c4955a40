#pragma once
// UserDefaults in one typed JSON file, shared by the program and parlovoctl.
// Each write re-reads the file under an advisory lock, changes one key and replaces the
// file atomically (temporary file created 0600, fsync, rename). Reads see changes made by
// other processes. A damaged file is moved aside once to "<path>.corrupt" and the store
// starts empty. Thread-safe.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>

#include "platform/UserDefaults.h"

namespace parlovo {

class FileUserDefaults : public UserDefaults {
public:
    // How long a write waits for another process's lock before going on without it.
    static constexpr std::chrono::milliseconds kLockWaitLimit{500};

    using Logger = std::function<void(const std::string&)>;
    explicit FileUserDefaults(std::string path, Logger log = {});
    static std::string defaultPath();  // $XDG_CONFIG_HOME/com.parlovo.app/defaults.json

    std::optional<DefaultsValue> get(const std::string& key) const override;
    void set(const std::string& key, DefaultsValue value) override;
    void remove(const std::string& key) override;
    std::vector<std::string> keys() const override;

    const std::string& path() const { return path_; }
    // False when the last write could not be persisted.
    bool lastWriteSucceeded() const;

private:
    using Map = std::map<std::string, DefaultsValue>;
    void refreshLocked() const;
    void mutate(const std::function<void(Map&)>& change);
    bool writeLocked(const Map& values);

    std::string path_;
    Logger log_;
    mutable std::mutex mutex_;
    mutable Map values_;
    mutable bool loaded_ = false;
    mutable ino_t inode_ = 0;
    mutable time_t mtimeSec_ = 0;
    mutable long mtimeNsec_ = 0;
    mutable off_t size_ = -1;
    bool lastWriteOk_ = true;
};

// The typed JSON form, shared with parlovoctl's output. Exposed for tests and fuzzing.
namespace defaults_json {
std::string encode(const std::map<std::string, DefaultsValue>& values);
// nullopt when the text is not a valid store.
std::optional<std::map<std::string, DefaultsValue>> decode(const std::string& text);
}  // namespace defaults_json

}  // namespace parlovo
