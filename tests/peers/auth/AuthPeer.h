/*
 * Gives a test its own HTTP server process and a small client to steer it. The constructor spawns
 * the script with pipes on its standard input and output, then blocks until it reports its port,
 * so a constructed object has a usable port number. The scripting calls all pass through `control`
 * to `rawRequest`, which opens a new connection each time. Between calls the object holds just the
 * process id, the port, the key and the write end of the child's input, which the destructor uses
 * to end the child.
 */
#pragma once
// Starts tests/peers/auth/auth_peer.py on a free loopback port for the life of the object,
// and scripts it through its control routes. The peer ends when this object goes (or when
// the test process dies: it watches its standard input).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#ifndef PARLOVO_AUTH_PEER_SCRIPT
#error "define PARLOVO_AUTH_PEER_SCRIPT as the path of auth_peer.py"
#endif
#ifndef PARLOVO_PYTHON3
#define PARLOVO_PYTHON3 "python3"
#endif

extern char** environ;

namespace parlovo::test {

class AuthPeer {
public:
    explicit AuthPeer(std::string anonKey = "test-anon-key") : anonKey_(std::move(anonKey)) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child must not keep the write end of its own input, or it would never see end of
        // file when the parent closes or dies.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string script = PARLOVO_AUTH_PEER_SCRIPT;
        // Port 0 lets the system choose a free port, so parallel tests do not collide; the child
        // must print the choice.
        const char* argv[] = {PARLOVO_PYTHON3, script.c_str(),   "--port",        "0",
                              "--anon-key",    anonKey_.c_str(), "--stdin-watch", nullptr};
        const int rc = posix_spawnp(&pid_, PARLOVO_PYTHON3, &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        // With the parent's copy closed, a child that exits without printing gives end of file
        // below instead of an endless wait.
        close(out[1]);
        stdinFd_ = in[1];
        if (rc != 0) throw std::runtime_error("cannot start python3");
        FILE* f = fdopen(out[0], "r");
        char line[64] = {};
        // Expects a first line such as "PORT 43210", which sets `port_` to 43210.
        if (!f || !fgets(line, sizeof line, f) || sscanf(line, "PORT %d", &port_) != 1)
            throw std::runtime_error("auth peer did not start");
        fclose(f);
    }
    ~AuthPeer() {
        close(stdinFd_);
        kill(pid_, SIGTERM);
        // Reaps the child, so no zombie stays behind and the process is gone when the destructor
        // returns.
        waitpid(pid_, nullptr, 0);
    }
    // A copy would close the same descriptor and signal the same process a second time.
    AuthPeer(const AuthPeer&) = delete;
    AuthPeer& operator=(const AuthPeer&) = delete;

    int port() const { return port_; }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const std::string& anonKey() const { return anonKey_; }

    // Control routes; body is JSON. Returns the answer's body.
    std::string control(const std::string& route, const std::string& body = "") {
        // Only "requests" without a body is a GET; other routes are POSTs even when the body is
        // empty.
        return rawRequest(body.empty() && route == "requests" ? "GET" : "POST", "/_control/" + route, body);
    }
    void script(const std::string& json) { control("script", json); }
    void config(const std::string& json) { control("config", json); }
    std::string requests() { return control("requests"); }

    // One HTTP/1.0 request over a plain socket; the whole answer's body.
    std::string rawRequest(const std::string& method, const std::string& path, const std::string& body) const {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            throw std::runtime_error("cannot reach the auth peer");
        }
        std::string req = method + " " + path +
                          " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
        // `send` may accept only part of the data, so it continues from the first unsent byte.
        for (std::size_t sent = 0; sent < req.size();) {
            auto n = ::send(fd, req.data() + sent, req.size() - sent, 0);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        std::string answer;
        char buf[4096];
        // The peer closing the connection marks the end of the answer, so no length header is
        // parsed.
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
        close(fd);
        auto split = answer.find("\r\n\r\n");
        // Skips the four bytes of the blank line; the status line goes with the headers, and an
        // answer without that separator gives an empty string.
        return split == std::string::npos ? std::string() : answer.substr(split + 4);
    }

private:
    std::string anonKey_;
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int port_ = 0;
};

}  // namespace parlovo::test
