#pragma once
// The signed-in user's session, kept in the keyring across runs, and a valid access token
// on request. Six items under service "com.parlovo.app.auth"; the in-memory copies are the
// truth for the running process (the keyring is read at construction, and again only when it
// could not answer then and comes back, or for a session another process refreshed).
//
// One process-wide instance: configure() with the platform services, then shared() creates
// it on first use. Tests construct their own instances.
//
// Threads: every member is callable from any thread. The cached values are guarded by one
// lock that is never held across keyring or network calls. saveSession and clearSession
// block on the keyring (D-Bus, milliseconds).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "account/AuthManager.h"
#include "account/AuthSession.h"
#include "account/TokenProvider.h"
#include "base/Duration.h"
#include "base/SerialQueue.h"
#include "platform/CredentialStore.h"

namespace parlovo {

class SessionManager : public TokenProvider {
public:
    struct Services {
        std::shared_ptr<CredentialStore> credentialStore;
        std::shared_ptr<AuthManager> authManager;
        WallClock clock;                         // empty: the system clock
        std::shared_ptr<WorkerPool> workerPool;  // runs a refresh's result; null: the HTTP thread
    };

    static constexpr const char* keychainService = "com.parlovo.app.auth";
    static constexpr const char* accessTokenAccount = "access_token";
    static constexpr const char* refreshTokenAccount = "refresh_token";
    static constexpr const char* expiresAtAccount = "expires_at";
    static constexpr const char* userIdAccount = "user_id";
    static constexpr const char* emailAccount = "email";
    // The auth service (AuthManager::supabaseURL) the session came from. A session of another
    // service counts as signed out: its tokens are never sent to this one. A session stored
    // without the item (by an older version) is taken as this service's.
    static constexpr const char* authServiceAccount = "auth_service";
    // A token is refreshed when fewer than this many seconds are left (strictly).
    static constexpr Seconds refreshMarginSeconds{300};

    // Gives the process-wide instance its services; call once, before the first shared().
    static void configure(Services services);
    // The process-wide instance, created (and the keyring read) on first use. Throws
    // std::logic_error when configure() has not been called.
    static SessionManager& shared();

    // Reads the five items from the store.
    explicit SessionManager(Services services);
    ~SessionManager() override;
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    bool isLoggedIn() const override;  // both tokens present
    std::optional<std::string> email() const;
    std::optional<std::string> userId() const;
    std::optional<std::string> accessToken() const;
    std::optional<std::string> refreshToken() const;
    std::optional<WallTime> expiresAt() const;

    // Replaces the session: the copies first, then the five items. A refused write is
    // logged ("Keychain write failed for <account>: <reason>"); the copy still serves.
    void saveSession(const AuthSession& session);
    // Forgets the session in memory and in the keyring.
    void clearSession();

    // From now on follows the keyring's coming back (CredentialStore::setOnAvailable; main
    // thread, once). When it answers again after it could not: a session it could not be
    // asked for at start is read, and when there is one it is taken ("Keyring available
    // again: session restored") and `restored` runs (main thread); a session the keyring
    // refused to save is saved; items a sign-out could not delete are deleted. A sign-in or
    // sign-out since the start is never replaced by what the keyring holds.
    void followKeyring(std::function<void()> restored);

    // The stored access token, or a refreshed one when it expires within 300 seconds.
    // Fails with "Not logged in" without a session. Before refreshing, the keyring is read
    // again: another process (parlovoctl) may have refreshed meanwhile, spending our token,
    // and its session is then taken over. A refresh the auth service refuses (the token is
    // spent or revoked, see classifyRefreshFailure) clears the session: isLoggedIn() turns
    // false. Any other failure (network, time-out, 5xx) passes its error on and leaves the
    // session as it was. Calls made while a refresh is in flight wait for that one (a
    // refresh token is good for one use). The completion runs on the caller's thread when
    // no request is needed, else on the worker pool (or the HTTP thread).
    void getValidToken(std::function<void(Result<std::string>)> completion) override;
    // getValidToken, with `refused` (the recognition service refused it) due for a refresh
    // for as long as it is the stored access token.
    void getRefreshedToken(const std::string& refused, std::function<void(Result<std::string>)> completion) override;
    TokenFailure lastFailure() const override;

    // The "expires_at" item's text: shortest round-trip decimal seconds since 1970, with
    // ".0" for whole numbers. parseExpiresAt reads it back; nullopt for any other text.
    static std::string formatExpiresAt(WallTime t);
    static std::optional<WallTime> parseExpiresAt(const std::string& text);

private:
    struct State;
    struct Stored {
        std::optional<std::string> accessToken, refreshToken, userId, email;
        std::optional<WallTime> expiresAt;
        std::string unavailable;     // why the keyring did not answer; empty when it did
        std::string foreignService;  // the stored session's auth service when it is another one
    };
    enum class RefreshAttempt { First, AfterRefusal };
    enum class KeyringNotice { Appeared, Check };
    // The items as the keyring holds them now (blocks on the keyring); a session of another
    // auth service than `authService` (when not empty) reads as none.
    static Stored readStored(CredentialStore& store, const std::string& authService);
    static std::string configuredAuthService(const State& state);
    // Takes the keyring's session when another process stored a different one; true then.
    static bool adoptStoredSession(State& state);
    // With state.refreshing set: re-reads the keyring, then refreshes if still due.
    static void startRefresh(const std::shared_ptr<State>& state, RefreshAttempt attempt);
    static void finishRefresh(const std::shared_ptr<State>& state, std::uint64_t generation, RefreshAttempt attempt,
                              const AuthResult<AuthSession>& result);
    static void answerWaiters(State& state, const Result<std::string>& answer);
    // The keyring may answer again (its service appeared, or a first check): catches up on
    // what it lacks, or reads the session it could not be asked for.
    static void keyringDidAppear(const std::shared_ptr<State>& state, KeyringNotice notice);
    // Sets the copies and writes the items; the caller holds state.writeMutex.
    static void saveLocked(State& state, const AuthSession& session);
    // Forgets the copies and deletes the items; the caller holds state.writeMutex.
    static void clearLocked(State& state);
    // Write or delete the six items, each refusal logged; true when all went through. The
    // caller holds state.writeMutex.
    static bool writeItems(State& state, const AuthSession& session);
    static bool removeItems(State& state);

    std::shared_ptr<WorkerPool> workerPool_;  // owned here, never by the state (see State)
    std::shared_ptr<State> state_;
};

}  // namespace parlovo
