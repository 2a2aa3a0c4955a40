/*
 * Replaces, reads and tidies up after files with plain POSIX calls. A write fills a temporary
 * sibling of the destination, flushes it and only then renames it into place, so the order of the
 * steps is what protects the old content. The sibling's name follows a fixed pattern built from
 * the destination's name, and the cleanup function finds leftovers by that same pattern. Errors
 * come back as text that includes the system's reason.
 */
#include "history/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace parlovo {

namespace {

// Sole owner of a descriptor, closed on every return path; copying is disabled because two owners
// would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // close() reports write-back errors of some file systems (NFS); keep its answer.
    int reset() {
        int rc = 0;
        if (fd_ >= 0) rc = ::close(fd_);
        // Forgetting the number makes a second reset() or the destructor harmless, and close() is
        // not repeated even when it failed.
        fd_ = -1;
        return rc;
    }

private:
    int fd_;
};

// "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x". The temporary file goes there
// because rename() cannot cross file systems.
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// mkostemp's template: "." + name + "." + six characters.
std::string temporaryPrefixOf(const std::string& path) { return "." + baseNameOf(path) + "."; }
// Shared by the template and the cleanup, which must agree on it; mkostemp requires the template
// to end in six X characters.
constexpr std::size_t kTemporarySuffixLength = 6;

Status failure(const std::string& what, const std::string& path, int err) {
    return Status::failure(what + " " + path + ": " + std::strerror(err));
}

}  // namespace

Status writeFileAtomically(const std::string& path, const std::vector<std::uint8_t>& data, mode_t mode) {
    const std::string folder = folderOf(path);
    std::string temp = folder + "/" + temporaryPrefixOf(path) + std::string(kTemporarySuffixLength, 'X');
    // mkostemp creates the file with 0600 and O_EXCL: nobody else can read it at any time.
    FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0) return failure("could not create a file in", folder, errno);

    // Takes the error number by value: errno is read at the call, before close() and unlink() here
    // can change it.
    auto abandon = [&](const std::string& what, int err) {
        fd.reset();
        ::unlink(temp.c_str());
        return failure(what, temp, err);
    };
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon("could not write", errno);
        }
        // write() may accept fewer bytes than asked, so the next round continues after those
        // taken. Empty data skips the loop and yields an empty file.
        done += static_cast<std::size_t>(n);
    }
    // Sets the exact mode, which the umask does not reduce, and comes before fsync so that the
    // flush follows both content and mode.
    if (::fchmod(fd.get(), mode) != 0) return abandon("could not set the permissions of", errno);
    if (::fsync(fd.get()) != 0) return abandon("could not flush", errno);
    if (fd.reset() != 0) return abandon("could not close", errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        // Saved first because unlink() may overwrite errno.
        const int err = errno;
        ::unlink(temp.c_str());
        return failure("could not replace", path, err);
    }
    // The rename is durable only once the folder's entry is on disk. The new content is in
    // place either way, so a failure here is not a failed write.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return success();
}

// `missing` stays false for other failures, so a caller can tell an absent file from an unreadable
// one. A folder, for instance, opens but fails in read().
Result<std::vector<std::uint8_t>> readWholeFile(const std::string& path, bool* missing) {
    if (missing) *missing = false;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // A file where a folder of the path should be: no such file can exist either.
        if (missing) *missing = errno == ENOENT || errno == ENOTDIR;
        return Result<std::vector<std::uint8_t>>::failure(std::string("could not open ") + path + ": " +
                                                          std::strerror(errno));
    }
    std::vector<std::uint8_t> out;
    std::uint8_t buffer[65536];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Result<std::vector<std::uint8_t>>::failure(std::string("could not read ") + path + ": " +
                                                              std::strerror(errno));
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

// Best effort: a folder that cannot be opened counts as nothing removed, and a file that cannot be
// deleted is left out of the count.
int removeStaleTemporaryFiles(const std::string& path) {
    const std::string folder = folderOf(path);
    const std::string prefix = temporaryPrefixOf(path);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        // For "history.enc" the prefix ".history.enc." has 13 characters, so only names of exactly
        // 19 that start with it match; "history.enc" itself does not.
        if (name.size() != prefix.size() + kTemporarySuffixLength || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // Resolved against the open folder, so the deletion happens in the folder being listed
        // even if its path changes meanwhile.
        if (::unlinkat(::dirfd(dir.get()), name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

}  // namespace parlovo
