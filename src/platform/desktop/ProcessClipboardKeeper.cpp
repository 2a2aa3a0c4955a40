/*
 * Starts a second process of this program and passes it a clipboard item through a pair of pipes.
 * keep() runs in the starting process: it spawns, sends the encoded item, closes the pipe and
 * waits for an answer. In the new process readItem() must run first and announceReady() after it,
 * as keep() waits for the answer only once the item is sent.
 */
#include "platform/desktop/ProcessClipboardKeeper.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <iterator>

#include "platform/ClipboardItemCodec.h"

extern char** environ;

namespace parlovo {

namespace {

// Owns one descriptor and closes it on every way out of keep(); reset() may be called early and
// again without closing twice.
struct Fd {
    int fd = -1;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ProcessClipboardKeeper::ProcessClipboardKeeper(std::vector<std::string> serveArguments)
    : serveArguments_(std::move(serveArguments)) {}

Result<ClipboardKeeper::Kept> ProcessClipboardKeeper::keep(const ClipboardItem& item) {
    Fd inRead, inWrite, outRead, outWrite;
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return Result<Kept>::failure("no pipe");
    inRead.fd = in[0];
    inWrite.fd = in[1];
    if (pipe2(out, O_CLOEXEC) != 0) return Result<Kept>::failure("no pipe");
    outRead.fd = out[0];
    outWrite.fd = out[1];

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies on 0 and 1 survive the exec, while the pipe ends themselves are close-on-exec and
    // vanish from the new process.
    posix_spawn_file_actions_adddup2(&actions, inRead.fd, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, 1);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session: a terminal closing or the program's process group being ended
    // must not take the clipboard with it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    std::vector<std::string> args{"parlovo-clipboard"};
    args.insert(args.end(), serveArguments_.begin(), serveArguments_.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The child's ends must be closed here: while this process held outWrite, a child that died
    // would cause no end of file and the poll would run to its full timeout.
    inRead.reset();
    outWrite.reset();
    if (rc != 0) return Result<Kept>::failure("cannot start the clipboard owner");

    const bool sent = writeAll(inWrite.fd, ClipboardItemCodec::encode(item));
    // Closing is what ends the item: readItem() reads to end of file and would otherwise never
    // return.
    inWrite.reset();
    char ready[8] = {};
    pollfd p{outRead.fd, POLLIN, 0};
    const int timeoutMs = static_cast<int>(std::chrono::milliseconds(kStartTimeout).count());
    // A read may deliver only part of "ready", so the first letter is enough. End of file, a
    // timeout or another first byte counts as a failed start.
    if (!sent || poll(&p, 1, timeoutMs) != 1 || read(outRead.fd, ready, sizeof ready) <= 0 || ready[0] != 'r')
        return Result<Kept>::failure("the clipboard owner did not start");
    // The owner lives on in its own session; it is not our child to wait for.
    return Kept{Outcome::BackgroundOwner, static_cast<int>(pid)};
}

std::optional<ClipboardItem> ProcessClipboardKeeper::readItem() {
    const std::string data{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    auto item = ClipboardItemCodec::decode(data);
    if (!item || item->representations.empty()) return std::nullopt;
    return item;
}

void ProcessClipboardKeeper::announceReady() {
    // endl flushes, which has to happen before descriptor 1 is pointed at /dev/null, or the answer
    // would be lost there.
    std::cout << "ready" << std::endl;
    const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull >= 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        close(devnull);
    }
}

}  // namespace parlovo
