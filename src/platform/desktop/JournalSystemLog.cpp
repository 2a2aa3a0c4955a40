/*
 * Sends each log message as one datagram of named fields to the journal's socket and hands it to
 * syslog when that is not possible. The constructor chooses the route once; log() still falls back
 * for a single message when sending fails. The mutex lets one thread at a time through the sending
 * part.
 */
#include "platform/desktop/JournalSystemLog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>

#include "base/LogText.h"

namespace parlovo {

static constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

// socket_ stays -1 when the journal's socket is not writable or no socket can be made, and that
// value sends every message to syslog.
JournalSystemLog::JournalSystemLog() {
    if (access(kJournalSocket, W_OK) == 0) socket_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) openlog("parlovo", LOG_PID, LOG_USER);
}

JournalSystemLog::~JournalSystemLog() {
    if (socket_ >= 0) ::close(socket_);
}

// A field whose value may contain line feeds uses the journal's binary form:
// name, '\n', 64-bit little-endian length, value, '\n'.
static void appendField(std::string& out, const std::string& name, const std::string& value) {
    // Example of the binary form: the value "a\nb" has 3 bytes, so the length is written as one
    // byte 3 followed by seven zero bytes.
    if (value.find('\n') == std::string::npos) {
        out += name + "=" + value + "\n";
        return;
    }
    out += name + "\n";
    std::uint64_t n = value.size();
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
    out += value + "\n";
}

void JournalSystemLog::log(const std::string& subsystem, const std::string& category, const std::string& rawMessage,
                           Level level) {
    const std::string message = cleanLogText(rawMessage);
    // The journal's priorities are syslog's: 3 error, 6 informational.
    const int priority = level == Level::error ? LOG_ERR : level == Level::debug ? LOG_DEBUG : LOG_INFO;
    std::scoped_lock lock(mutex_);
    if (socket_ >= 0) {
        std::string datagram;
        appendField(datagram, "MESSAGE", message);
        appendField(datagram, "PRIORITY", std::to_string(priority));
        appendField(datagram, "SYSLOG_IDENTIFIER", "parlovo");
        appendField(datagram, "PARLOVO_SUBSYSTEM", subsystem);
        appendField(datagram, "PARLOVO_CATEGORY", category);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // addr is zeroed and the last byte is left out of the copy, so the path stays terminated.
        std::strncpy(addr.sun_path, kJournalSocket, sizeof(addr.sun_path) - 1);
        // The socket is never connected; the address goes with each datagram, so a journal that
        // was restarted is reached again without any reconnecting.
        if (::sendto(socket_, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
                     sizeof(addr)) >= 0)
            return;
        // Oversized or refused datagrams fall through to syslog.
    }
    // The message is passed as an argument, not as the format, so a percent sign in it is
    // harmless.
    syslog(priority, "[%s/%s] %s", subsystem.c_str(), category.c_str(), message.c_str());
}

}  // namespace parlovo
