/*
 * Keeps a typed key-value store in memory and in step with a JSON file. Reads take the mutex, let
 * refreshLocked() reload the file if its identity changed, then answer from values_. Changes go
 * through mutate(), which adds a lock between processes, refreshes, applies the change to the map
 * and has writeLocked() write the whole map out. The methods ending in Locked expect mutex_ to be
 * held already. The recorded inode, modification time and size tie values_ to one state of the
 * file, so they must be updated along with it.
 */
#include "platform/desktop/FileUserDefaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/FileSystem.h"
#include "platform/desktop/XdgPaths.h"

namespace parlovo {

using nlohmann::json;

namespace {

const char* kHex = "0123456789abcdef";

// Two lower-case digits per byte, high half first: 0x3f gives index 3 and index 15, so "3f".
std::string toHex(const Bytes& b) {
    std::string s;
    s.reserve(b.size() * 2);
    for (auto c : b) {
        s.push_back(kHex[c >> 4]);
        s.push_back(kHex[c & 15]);
    }
    return s;
}

// The inverse of toHex(), also taking upper-case digits: "3F" gives 3 << 4 | 15 = 63. An odd
// length or a foreign character refuses the whole string, while an empty string is valid and gives
// empty bytes.
std::optional<Bytes> fromHex(const std::string& s) {
    if (s.size() % 2) return std::nullopt;
    Bytes out;
    out.reserve(s.size() / 2);
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < s.size(); i += 2) {
        int hi = nibble(s[i]), lo = nibble(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

// Every value is {"type": T, "value": V} so that an integer stays distinct from a
// float and bytes from a string.
json encodeValue(const DefaultsValue& value) {
    return std::visit(
        [](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            // The types are compared exactly, so no value is converted on its way to a tag.
            // Whatever matches none of the named types is taken as the array and encoded element
            // by element through encodeValue(), so arrays may nest.
            if constexpr (std::is_same_v<T, bool>)
                return {{"type", "bool"}, {"value", v}};
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return {{"type", "integer"}, {"value", v}};
            else if constexpr (std::is_same_v<T, double>)
                return {{"type", "float"}, {"value", v}};
            else if constexpr (std::is_same_v<T, std::string>)
                return {{"type", "string"}, {"value", v}};
            else if constexpr (std::is_same_v<T, Bytes>)
                return {{"type", "data"}, {"value", toHex(v)}};
            else {
                json arr = json::array();
                for (const auto& e : v) arr.push_back(encodeValue(e));
                return {{"type", "array"}, {"value", arr}};
            }
        },
        value.v);
}

// Reads back one tagged value, or nullopt when the tag is unknown or does not fit the JSON type
// beside it. The depth limit bounds the recursion on hostile or broken nesting: the outermost
// value has depth 0, and a value at depth 33 is refused. The contains() checks must come before
// the lookups, because operator[] on a const json needs the key to exist.
std::optional<DefaultsValue> decodeValue(const json& j, int depth = 0) {
    if (depth > 32 || !j.is_object() || !j.contains("type") || !j.contains("value") || !j["type"].is_string())
        return std::nullopt;
    const std::string type = j["type"];
    const json& v = j["value"];
    if (type == "bool" && v.is_boolean()) return DefaultsValue{v.get<bool>()};
    if (type == "integer" && v.is_number_integer()) {
        // The parser holds non-negative integers as unsigned, so 9223372036854775808 would still
        // count as an integer here and turn negative in an int64_t. It is refused instead.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return DefaultsValue{v.get<std::int64_t>()};
    }
    // Any JSON number will do here, so a float written as 2 reads as 2.0; the tag, not the
    // notation, decides the type.
    if (type == "float" && v.is_number()) return DefaultsValue{v.get<double>()};
    if (type == "string" && v.is_string()) return DefaultsValue{v.get<std::string>()};
    if (type == "data" && v.is_string()) {
        auto b = fromHex(v.get<std::string>());
        if (!b) return std::nullopt;
        return DefaultsValue{std::move(*b)};
    }
    if (type == "array" && v.is_array()) {
        DefaultsArray arr;
        for (const auto& e : v) {
            auto d = decodeValue(e, depth + 1);
            // One bad element refuses the whole array, since dropping it would shift the ones
            // behind it.
            if (!d) return std::nullopt;
            arr.push_back(std::move(*d));
        }
        return DefaultsValue{std::move(arr)};
    }
    return std::nullopt;
}

}  // namespace

namespace defaults_json {

std::string encode(const std::map<std::string, DefaultsValue>& values) {
    json root = json::object();
    for (const auto& [k, v] : values) root[k] = encodeValue(v);
    // With the replace handler, invalid UTF-8 in a string becomes the replacement character; the
    // default handler would throw out of a settings write.
    return root.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<std::map<std::string, DefaultsValue>> decode(const std::string& text) {
    // Parsing without exceptions: a syntax error yields a discarded value, tested on the next
    // line.
    json root = json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    std::map<std::string, DefaultsValue> out;
    for (const auto& [k, v] : root.items()) {
        auto d = decodeValue(v);
        // A single undecodable entry fails the whole text, which makes refreshLocked() treat the
        // file as damaged.
        if (!d) return std::nullopt;
        out[k] = std::move(*d);
    }
    return out;
}

}  // namespace defaults_json

// Does not touch the disk; the file is first looked at by the first read or change.
FileUserDefaults::FileUserDefaults(std::string path, Logger log) : path_(std::move(path)), log_(std::move(log)) {}

std::string FileUserDefaults::defaultPath() { return xdg::configHome() + "/com.parlovo.app/defaults.json"; }

bool FileUserDefaults::lastWriteSucceeded() const {
    std::scoped_lock lock(mutex_);
    return lastWriteOk_;
}

// Appends everything up to end of file. A read interrupted by a signal is repeated; after any
// other error out may hold only a part, so it must not be used.
static bool readAll(int fd, std::string& out) {
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// Re-reads the file when it changed on disk since the last look (another process wrote it).
void FileUserDefaults::refreshLocked() const {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        // A missing file is an empty store. No real file has size -1, so one that appears later
        // fails the comparison below and is loaded.
        values_.clear();
        loaded_ = true;
        size_ = -1;
        return;
    }
    // A replacement by rename normally shows as a new inode, an edit in place as a new time or
    // size. All four must match for the values in memory to be reused.
    if (loaded_ && st.st_ino == inode_ && st.st_mtim.tv_sec == mtimeSec_ && st.st_mtim.tv_nsec == mtimeNsec_ &&
        st.st_size == size_)
        return;
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text;
    if (fd < 0 || !readAll(fd, text)) {
        if (fd >= 0) ::close(fd);
        return;  // keep what we had; an unreadable file is not a damaged one
    }
    ::close(fd);
    // These come from the stat made before the read. If the file was replaced in between, the
    // recorded identity is the older one and the next look reads again.
    inode_ = st.st_ino;
    mtimeSec_ = st.st_mtim.tv_sec;
    mtimeNsec_ = st.st_mtim.tv_nsec;
    size_ = st.st_size;
    loaded_ = true;
    // A file of no bytes counts as an empty store, not as a damaged one, so it is neither moved
    // nor logged.
    if (text.empty()) {
        values_.clear();
        return;
    }
    if (auto decoded = defaults_json::decode(text)) {
        values_ = std::move(*decoded);
        return;
    }
    // Keep the damaged bytes for the user, once: a later damaged file does not replace
    // the first one kept.
    std::string aside = path_ + ".corrupt";
    struct stat ast {};
    bool moved = false;
    if (::stat(aside.c_str(), &ast) != 0)
        moved = ::rename(path_.c_str(), aside.c_str()) == 0;
    else
        moved = ::unlink(path_.c_str()) == 0;
    if (log_)
        log_("UserDefaults: damaged store " + path_ + (moved ? " — moved aside, starting empty" : " — starting empty"));
    // Forgetting the identity as well makes the next look load whatever file is at the path by
    // then.
    values_.clear();
    size_ = -1;
    inode_ = 0;
}

std::optional<DefaultsValue> FileUserDefaults::get(const std::string& key) const {
    std::scoped_lock lock(mutex_);
    refreshLocked();
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> FileUserDefaults::keys() const {
    std::scoped_lock lock(mutex_);
    refreshLocked();
    std::vector<std::string> out;
    for (const auto& [k, v] : values_) out.push_back(k);
    return out;
}

void FileUserDefaults::set(const std::string& key, DefaultsValue value) {
    mutate([&](Map& m) { m[key] = value; });
}

// Removing a key that is not there still rewrites the file.
void FileUserDefaults::remove(const std::string& key) {
    mutate([&](Map& m) { m.erase(key); });
}

// The order matters: the mutex keeps out other threads, the lock file other processes, and only
// then is the file re-read, changed and written. The folder is made first because the lock file
// lives in it; a path without a slash means the current folder.
void FileUserDefaults::mutate(const std::function<void(Map&)>& change) {
    std::scoped_lock lock(mutex_);
    auto slash = path_.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path_.substr(0, slash);
    makeDirs(dir, 0700);
    // A lock file, not the store itself: the store is replaced by rename on every write.
    // Waited for briefly only: the main thread writes settings, and another process holding
    // the lock must not freeze it. Past the limit the change goes on unlocked (the file is
    // replaced by rename: another writer's change may be lost, the file is never torn).
    int lockFd = ::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + kLockWaitLimit;
        // The lock is tried without blocking every 5 ms, so roughly a hundred times within the 500
        // ms limit. An error other than "held" or "interrupted" ends the wait at once.
        while (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
                if (log_)
                    log_("UserDefaults: another process holds " + path_ + ".lock \xE2\x80\x94 writing without it");
                ::close(lockFd);
                lockFd = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Under the lock this picks up what other processes wrote, so that changing one key does not
    // put back old values of the others.
    refreshLocked();
    change(values_);
    lastWriteOk_ = writeLocked(values_);
    if (!lastWriteOk_ && log_) log_("UserDefaults: could not write " + path_ + " — " + std::strerror(errno));
    // Closing the descriptor releases the lock, so this has to stay after the write.
    if (lockFd >= 0) ::close(lockFd);
}

// Writes a complete new file beside the store and renames it over the old one; until the rename
// succeeds, the old store stays as it was. The process id in the temporary name keeps two
// processes apart when one of them writes without the lock.
bool FileUserDefaults::writeLocked(const Map& values) {
    std::string text = defaults_json::encode(values);
    // Created afresh, never through a link planted in its place (O_EXCL fails on any existing
    // name, a symbolic link included); one left by a crashed write is removed first.
    std::string tmp = path_ + ".tmp." + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char* p = text.data();
    std::size_t left = text.size();
    // write() may take only part of the text, so the loop goes on from where it stopped.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // fsync comes before the rename, so that after a crash the store's name does not lead to
    // contents that never reached the disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), path_.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    // Records the identity of the file just written, which spares the next read from loading our
    // own write again.
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
        inode_ = st.st_ino;
        mtimeSec_ = st.st_mtim.tv_sec;
        mtimeNsec_ = st.st_mtim.tv_nsec;
        size_ = st.st_size;
        loaded_ = true;
    }
    return true;
}

}  // namespace parlovo
