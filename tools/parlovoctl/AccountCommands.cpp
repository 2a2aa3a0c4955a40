// parlovoctl login, logout, whoami and token: the account on the real keyring and the
// auth service of the deployment settings. Tokens and passwords are never printed.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "Commands.h"
#include "account/AuthManager.h"
#include "account/SessionManager.h"
#include "app/DeploymentSettings.h"
#include "base/DiagnosticLog.h"
#include "platform/desktop/JournalSystemLog.h"
#include "platform/desktop/XdgPaths.h"
#include "platform/keyring/SecretServiceCredentialStore.h"
#include "platform/qt/NetworkThread.h"
#include "platform/qt/QtHttpClient.h"

namespace parlovo::ctl {

namespace {

// Gives UTC in whole seconds; floor rounds times before 1970 downwards, where a bare cast would
// round towards zero.
std::string isoTime(WallTime t) {
    const double seconds = std::floor(secondsSince1970(t));
    // Written as a negated comparison so that NaN is caught too; the limit keeps the cast to
    // time_t and the 32-byte buffer in range.
    if (!(std::fabs(seconds) < 1e15)) return "(out of range)";
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&whole, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// The time left is cut, not rounded: 150 seconds gives "in 2 min", 59.9 gives "in 59 s", and zero
// or less gives "(expired)".
std::string expiryLine(WallTime expiresAt) {
    const double left = (expiresAt - WallTime(std::chrono::system_clock::now())).count();
    std::string when = isoTime(expiresAt);
    if (left <= 0) return when + " (expired)";
    const auto minutes = static_cast<long long>(left / 60);
    return when + " (in " +
           (minutes > 0 ? std::to_string(minutes) + " min" : std::to_string(static_cast<long long>(left)) + " s") + ")";
}

// Everything a command needs, built from the deployment settings.
struct Account {
    std::unique_ptr<QCoreApplication> app;
    std::unique_ptr<NetworkThread> network;
    std::shared_ptr<QtHttpClient> http;
    std::shared_ptr<SecretServiceCredentialStore> store;
    std::shared_ptr<AuthManager> auth;
    std::unique_ptr<SessionManager> session;

    // Session and auth were given shared pointers to the services below them, so they go first; a
    // reference still held there would let the HTTP client outlive its network thread.
    ~Account() {
        session.reset();
        auth.reset();
        http.reset();  // before the network thread it runs on
        network.reset();
    }
};

// Builds the account services; nullopt after printing why not. `needNetwork`: also the
// auth client (it needs the auth settings).
std::unique_ptr<Account> openAccount(bool needNetwork, int& status) {
    auto settings = DeploymentSettings::load(xdg::configHome());
    if (!settings) {
        status = fail(settings.error(), 2);
        return nullptr;
    }
    // Commands that work on the stored session alone pass false and run without the key; the auth
    // client is still built, since SessionManager takes it.
    if (needNetwork && settings.value().authAnonKey.empty()) {
        status = fail("authAnonKey is not set in the deployment settings (" +
                          DeploymentSettings::settingsPath(xdg::configHome()) + ")",
                      2);
        return nullptr;
    }
    auto a = std::make_unique<Account>();
    // QCoreApplication refers to argc and argv for its whole life, and inside Account it outlives
    // this call, so they are static.
    static int argc = 1;
    static char name[] = "parlovoctl";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process.
    if (!QCoreApplication::instance()) a->app = std::make_unique<QCoreApplication>(argc, argv);
    a->network = std::make_unique<NetworkThread>();
    a->http = std::make_shared<QtHttpClient>(*a->network, settings.value().caCertificates);
    a->store = std::make_shared<SecretServiceCredentialStore>();
    // One trial read finds a missing keyring before a command relies on it. An absent token is no
    // obstacle here: only Unavailable stops.
    const auto probe = a->store->read(SessionManager::keychainService, SessionManager::accessTokenAccount);
    if (probe.status == CredentialReadStatus::Unavailable) {
        status = fail("the keyring is unavailable: " + probe.error, 1);
        return nullptr;
    }
    a->auth = std::make_shared<AuthManager>(a->http, settings.value().authURL, settings.value().authAnonKey,
                                            settings.value().oauthCallbackURL);
    a->session = std::make_unique<SessionManager>(SessionManager::Services{a->store, a->auth, {}, nullptr});
    return a;
}

// Terminal echo off for the life of the object; back on at the end, also after Ctrl+C.
class EchoOff {
public:
    // Input that is not a terminal makes tcgetattr fail; active_ then stays false and the
    // destructor leaves terminal and signals alone.
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        active_ = true;
        // Stored before the handlers go in, so a signal right after sigaction already finds the
        // right settings; the call also initialises the static outside the handler.
        savedForSignal() = saved_;
        struct sigaction sa {};
        // Restores the echo, then lets the signal do its default work: it is blocked while its
        // handler runs, so the raised one arrives on return and ends the process.
        sa.sa_handler = [](int sig) {
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedForSignal());
            signal(sig, SIG_DFL);
            raise(sig);
        };
        sigaction(SIGINT, &sa, &oldInt_);
        sigaction(SIGTERM, &sa, &oldTerm_);
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    ~EchoOff() {
        if (!active_) return;
        // Terminal first, handlers second: a signal in between still restores the echo.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    // A handler is a plain function and cannot reach the object, so the settings sit in a static;
    // two live objects would share it.
    static termios& savedForSignal() {
        static termios t{};
        return t;
    }
    termios saved_{};
    struct sigaction oldInt_ {
    }, oldTerm_{};
    bool active_ = false;
};

// One line: from a terminal with a prompt and no echo, else from standard input. The line
// break (LF or CR LF) is not part of the password.
std::optional<std::string> readPassword() {
    std::string line;
    bool gotLine;
    if (isatty(STDIN_FILENO)) {
        std::cerr << "Password: " << std::flush;
        EchoOff quiet;
        gotLine = static_cast<bool>(std::getline(std::cin, line));
        // The Enter key was not echoed either, so the prompt line is ended here.
        std::cerr << "\n";
    } else {
        gotLine = static_cast<bool>(std::getline(std::cin, line));
    }
    // Input that ends without a line break still counts: getline fails only when it read no
    // character. An empty line comes back as an empty string, which runLogin refuses.
    if (!gotLine && line.empty()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

int runLogin(const Args& args) {
    std::string email;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // An --email without a value falls through to the usage error; a repeated one replaces the
        // earlier.
        if (args[i] == "--email" && i + 1 < args.size())
            email = args[++i];
        else if (args[i] == "--password" || args[i].rfind("--password=", 0) == 0)
            return fail("the password is read from standard input or a terminal prompt, never from the command line",
                        2);
        else
            return fail("usage: parlovoctl login --email ADDRESS (password on standard input)", 2);
    }
    if (email.empty()) return fail("usage: parlovoctl login --email ADDRESS (password on standard input)", 2);
    if (email.find_first_of(" \t\r\n") != std::string::npos || email.find('@') == std::string::npos)
        return fail("not an e-mail address: " + email, 2);
    // Read and checked before the services open, so bad input ends the command without touching
    // the keyring or the network.
    auto password = readPassword();
    if (!password || password->empty()) return fail("no password given", 2);
    if (!auth_detail::isValidUTF8(*password)) return fail("the password is not valid UTF-8 text", 2);

    logToStandardError();
    int status = 0;
    auto account = openAccount(true, status);
    if (!account) return status;

    // This thread blocks in get() without an event loop, so the callback must come from elsewhere,
    // and exactly once: a second set_value would throw.
    std::promise<AuthResult<AuthSession>> answer;
    auto result = answer.get_future();
    account->auth->signIn(email, *password, [&answer](AuthResult<AuthSession> r) { answer.set_value(std::move(r)); });
    auto signedIn = result.get();  // the client's own 60-second time-out bounds the wait
    if (!signedIn) return fail("sign-in failed: " + signedIn.errorDescription());

    account->session->saveSession(signedIn.value());
    // What the next start of the program will see.
    SessionManager check(SessionManager::Services{account->store, account->auth, {}, nullptr});
    // isLoggedIn alone could be satisfied by an older session; comparing the tokens shows that the
    // new one was stored.
    if (!check.isLoggedIn() || check.accessToken() != signedIn.value().accessToken)
        return fail("signed in, but the keyring did not keep the session (see the log above)");
    std::cout << "Signed in as " << (signedIn.value().email.empty() ? email : signedIn.value().email) << "\n"
              << "user id: " << signedIn.value().userId << "\n"
              << "expires: " << expiryLine(signedIn.value().expiresAt) << "\n";
    return 0;
}

int runLogout(const Args& args) {
    if (!args.empty()) return fail("usage: parlovoctl logout", 2);
    logToStandardError();
    int status = 0;
    auto account = openAccount(false, status);
    if (!account) return status;
    // Asked before the clearing, to choose the message at the end; not having been signed in is
    // still a success.
    const bool wasSignedIn = account->session->isLoggedIn();
    account->session->clearSession();
    // A second manager over the same store looks at what remains. Declared after account, it is
    // destroyed first and releases the shared services in time.
    SessionManager check(SessionManager::Services{account->store, account->auth, {}, nullptr});
    if (check.isLoggedIn() || check.email()) return fail("the keyring still holds the session (see the log above)");
    std::cout << (wasSignedIn ? "Signed out\n" : "Not signed in\n");
    return 0;
}

int runWhoami(const Args& args) {
    if (!args.empty()) return fail("usage: parlovoctl whoami", 2);
    logToStandardError();
    int status = 0;
    auto account = openAccount(false, status);
    if (!account) return status;
    auto& s = *account->session;
    if (!s.isLoggedIn()) return fail("not signed in");
    std::cout << "email: " << s.email().value_or("") << "\n"
              << "user id: " << s.userId().value_or("") << "\n"
              << "expires: " << (s.expiresAt() ? expiryLine(*s.expiresAt()) : std::string("unknown")) << "\n";
    return 0;
}

// Returns 0 with token filled, or prints the reason and returns the exit status with token
// untouched. Sending the log to standard error is left to the caller.
int validStoredToken(std::string& token) {
    int status = 0;
    auto account = openAccount(true, status);
    if (!account) return status;
    auto& s = *account->session;
    if (!s.isLoggedIn()) return fail("not signed in: run parlovoctl login, or give a token with --token-stdin");
    std::promise<Result<std::string>> answer;
    auto result = answer.get_future();
    s.getValidToken([&answer](Result<std::string> r) { answer.set_value(std::move(r)); });
    auto got = result.get();
    if (!got) return fail("no valid access token: " + got.error());
    token = got.value();
    return 0;
}

int runToken(const Args& args) {
    if (args.size() != 1 || args[0] != "--check") return fail("usage: parlovoctl token --check", 2);
    logToStandardError();
    int status = 0;
    auto account = openAccount(true, status);
    if (!account) return status;
    auto& s = *account->session;
    if (!s.isLoggedIn()) return fail("not signed in");
    std::promise<Result<std::string>> answer;
    auto result = answer.get_future();
    s.getValidToken([&answer](Result<std::string> r) { answer.set_value(std::move(r)); });
    auto token = result.get();
    if (!token) return fail("token check failed: " + token.error());
    // The expiry is read after the answer, so it belongs to the session as getValidToken left it.
    std::cout << "Token valid until " << (s.expiresAt() ? expiryLine(*s.expiresAt()) : std::string("(no expiry known)"))
              << "\n";
    return 0;
}

}  // namespace parlovo::ctl
