#include "account/SessionManager.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <variant>
#include <vector>

#include "account/RefreshFailure.h"
#include "base/DiagnosticLog.h"

#include "base/Duration.h"

namespace parlovo {

struct SessionManager::State {
    Services services;  // without the worker pool: see workerPool
    // Held weakly: the state can end on one of the pool's threads (the last refresh job
    // holds it), and a pool released there would join its own thread.
    std::weak_ptr<WorkerPool> workerPool;

    // Serialises whole saves and clears, so that the five items always belong to one session
    // and match the copies. Taken before `mutex` when both are needed.
    std::mutex writeMutex;
    // Guarded by writeMutex: what the keyring lacks or may hold, for when it answers again.
    // The keyring did not answer at start: whether it holds a session is unknown. Any save
    // or clear ends that (the user chose meanwhile).
    bool storedUnknown = false;
    // The last save the keyring refused: written again when it answers.
    std::optional<AuthSession> unsaved;
    // A clear whose items the keyring may still hold: deleted again when it answers.
    bool removalPending = false;
    std::function<void()> sessionRestored;  // set once, on the main thread, before the keyring is followed

    mutable std::mutex mutex;  // guards everything below
    std::optional<std::string> cachedAccessToken;
    std::optional<std::string> cachedRefreshToken;
    std::optional<WallTime> cachedExpiresAt;
    std::optional<std::string> cachedUserId;
    std::optional<std::string> cachedEmail;
    // Bumped by every save and clear: a refresh that started before one must not undo it.
    std::uint64_t generation = 0;
    bool refreshing = false;
    // An access token the recognition service refused: due for a refresh whatever its expiry.
    std::string refusedAccessToken;
    TokenFailure lastFailure = TokenFailure::NoAnswer;
    std::vector<std::function<void(Result<std::string>)>> waiters;
};

namespace {

std::mutex sharedMutex;
std::optional<SessionManager::Services> sharedServices;
std::unique_ptr<SessionManager> sharedInstance;

std::vector<std::uint8_t> utf8Bytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

void SessionManager::configure(Services services) {
    std::scoped_lock lock(sharedMutex);
    sharedServices = std::move(services);
}

SessionManager& SessionManager::shared() {
    std::scoped_lock lock(sharedMutex);
    if (!sharedInstance) {
        if (!sharedServices) throw std::logic_error("SessionManager::configure was not called");
        sharedInstance = std::make_unique<SessionManager>(*sharedServices);
    }
    return *sharedInstance;
}

SessionManager::SessionManager(Services services) : state_(std::make_shared<State>()) {
    if (!services.clock) services.clock = systemWallClock();
    workerPool_ = std::move(services.workerPool);
    state_->workerPool = workerPool_;
    state_->services = std::move(services);

    auto stored = readStored(*state_->services.credentialStore, configuredAuthService(*state_));
    if (!stored.unavailable.empty())
        v2log("SessionManager: keychain unavailable — " + stored.unavailable + " — signed out until it is back");
    if (!stored.foreignService.empty())
        v2log("SessionManager: the stored session belongs to another auth service (" + stored.foreignService +
              ") — signed out here");

    state_->storedUnknown = !stored.unavailable.empty() && !(stored.accessToken && stored.refreshToken);
    std::scoped_lock lock(state_->mutex);
    state_->cachedAccessToken = std::move(stored.accessToken);
    state_->cachedRefreshToken = std::move(stored.refreshToken);
    state_->cachedUserId = std::move(stored.userId);
    state_->cachedEmail = std::move(stored.email);
    state_->cachedExpiresAt = stored.expiresAt;
}

SessionManager::Stored SessionManager::readStored(CredentialStore& store, const std::string& authService) {
    // Reads every item; one reason for a keyring that cannot answer, not one per item.
    Stored out;
    auto load = [&](const char* account) -> std::optional<std::string> {
        auto read = store.read(keychainService, account);
        if (read.status == CredentialReadStatus::Unavailable && out.unavailable.empty())
            out.unavailable = read.error.empty() ? "no reason given" : read.error;
        if (read.status != CredentialReadStatus::Found) return std::nullopt;
        std::string text(read.data.begin(), read.data.end());
        if (!auth_detail::isValidUTF8(text)) return std::nullopt;
        return text;
    };
    out.accessToken = load(accessTokenAccount);
    out.refreshToken = load(refreshTokenAccount);
    out.userId = load(userIdAccount);
    out.email = load(emailAccount);
    if (auto text = load(expiresAtAccount)) out.expiresAt = parseExpiresAt(*text);
    if (auto service = load(authServiceAccount); service && !authService.empty() && *service != authService) {
        // The items are left alone: they sign the user in again when that service is back.
        out = Stored{{}, {}, {}, {}, {}, out.unavailable, *service};
    }
    return out;
}

std::string SessionManager::configuredAuthService(const State& state) {
    return state.services.authManager ? state.services.authManager->supabaseURL() : std::string();
}

bool SessionManager::adoptStoredSession(State& state) {
    {
        // The keyring holds an older session than ours (it refused our save): ours is kept,
        // and written now if the keyring answers again.
        std::scoped_lock writeLock(state.writeMutex);
        if (state.unsaved) {
            if (writeItems(state, *state.unsaved)) {
                state.unsaved.reset();
                v2log("Keyring available again: session saved");
            }
            return false;
        }
    }
    Stored stored = readStored(*state.services.credentialStore, configuredAuthService(state));
    // A silent keyring or one without a session tells nothing new: keep ours.
    if (!stored.unavailable.empty() || !stored.accessToken || !stored.refreshToken) return false;
    std::scoped_lock writeLock(state.writeMutex);
    std::scoped_lock lock(state.mutex);
    if (stored.refreshToken == state.cachedRefreshToken) return false;
    state.cachedAccessToken = std::move(stored.accessToken);
    state.cachedRefreshToken = std::move(stored.refreshToken);
    state.cachedExpiresAt = stored.expiresAt;
    state.cachedUserId = std::move(stored.userId);
    state.cachedEmail = std::move(stored.email);
    ++state.generation;
    v2log("SessionManager: the keychain holds a newer session (refreshed by another process) — using it");
    return true;
}

SessionManager::~SessionManager() = default;

void SessionManager::followKeyring(std::function<void()> restored) {
    state_->sessionRestored = std::move(restored);
    std::weak_ptr<State> weak = state_;
    state_->services.credentialStore->setOnAvailable([weak] {
        if (auto state = weak.lock()) keyringDidAppear(state, KeyringNotice::Appeared);
    });
    // It may have come between the read at start and now.
    keyringDidAppear(state_, KeyringNotice::Check);
}

void SessionManager::keyringDidAppear(const std::shared_ptr<State>& state, KeyringNotice notice) {
    const bool appeared = notice == KeyringNotice::Appeared;
    {
        std::scoped_lock writeLock(state->writeMutex);
        if (state->unsaved) {
            if (writeItems(*state, *state->unsaved)) {
                state->unsaved.reset();
                v2log("Keyring available again: session saved");
            }
            return;
        }
        if (state->removalPending) {
            if (removeItems(*state)) {
                state->removalPending = false;
                v2log("Keyring available again: the signed-out session deleted");
            }
            return;
        }
        if (!state->storedUnknown) return;
        Stored stored = readStored(*state->services.credentialStore, configuredAuthService(*state));
        if (!stored.unavailable.empty()) {
            if (appeared) v2log("Keyring available again, but the session cannot be read: " + stored.unavailable);
            return;
        }
        state->storedUnknown = false;
        if (!stored.foreignService.empty()) {
            v2log("Keyring available again: the stored session belongs to another auth service (" +
                  stored.foreignService + ") — signed out here");
            return;
        }
        if (!stored.accessToken || !stored.refreshToken) {
            v2log("Keyring available again: no stored session");
            return;
        }
        std::scoped_lock lock(state->mutex);
        state->cachedAccessToken = std::move(stored.accessToken);
        state->cachedRefreshToken = std::move(stored.refreshToken);
        state->cachedExpiresAt = stored.expiresAt;
        state->cachedUserId = std::move(stored.userId);
        state->cachedEmail = std::move(stored.email);
        ++state->generation;
    }
    v2log("Keyring available again: session restored");
    if (state->sessionRestored) state->sessionRestored();
}

bool SessionManager::isLoggedIn() const {
    std::scoped_lock lock(state_->mutex);
    return state_->cachedAccessToken && state_->cachedRefreshToken;
}
std::optional<std::string> SessionManager::email() const {
    std::scoped_lock lock(state_->mutex);
    return state_->cachedEmail;
}
std::optional<std::string> SessionManager::userId() const {
    std::scoped_lock lock(state_->mutex);
    return state_->cachedUserId;
}
std::optional<std::string> SessionManager::accessToken() const {
    std::scoped_lock lock(state_->mutex);
    return state_->cachedAccessToken;
}
std::optional<std::string> SessionManager::refreshToken() const {
    std::scoped_lock lock(state_->mutex);
    return state_->cachedRefreshToken;
}
std::optional<WallTime> SessionManager::expiresAt() const {
    std::scoped_lock lock(state_->mutex);
    return state_->cachedExpiresAt;
}

void SessionManager::saveLocked(State& state, const AuthSession& session) {
    {
        std::scoped_lock lock(state.mutex);
        state.cachedAccessToken = session.accessToken;
        state.cachedRefreshToken = session.refreshToken;
        state.cachedExpiresAt = session.expiresAt;
        state.cachedUserId = session.userId;
        state.cachedEmail = session.email;
        ++state.generation;
    }
    state.storedUnknown = false;
    state.removalPending = false;
    if (writeItems(state, session)) {
        state.unsaved.reset();
        return;
    }
    state.unsaved = session;
    v2log(
        "SessionManager: the session is not saved in the keychain — kept for this run, saved when the keyring "
        "answers again");
}

bool SessionManager::writeItems(State& state, const AuthSession& session) {
    auto& store = *state.services.credentialStore;
    const std::pair<const char*, std::string> items[] = {
        {accessTokenAccount, session.accessToken},
        {refreshTokenAccount, session.refreshToken},
        {expiresAtAccount, formatExpiresAt(session.expiresAt)},
        {userIdAccount, session.userId},
        {emailAccount, session.email},
        {authServiceAccount, state.services.authManager ? state.services.authManager->supabaseURL() : std::string()},
    };
    bool written = true;
    for (const auto& [account, value] : items) {
        auto added = store.add(keychainService, account, utf8Bytes(value));
        if (!added) {
            v2log(std::string("Keychain write failed for ") + account + ": " + added.error());
            written = false;
        }
    }
    return written;
}

void SessionManager::saveSession(const AuthSession& session) {
    std::scoped_lock writeLock(state_->writeMutex);
    saveLocked(*state_, session);
}

void SessionManager::clearSession() {
    std::scoped_lock writeLock(state_->writeMutex);
    clearLocked(*state_);
}

void SessionManager::clearLocked(State& state) {
    {
        std::scoped_lock lock(state.mutex);
        state.cachedAccessToken.reset();
        state.cachedRefreshToken.reset();
        state.cachedExpiresAt.reset();
        state.cachedUserId.reset();
        state.cachedEmail.reset();
        ++state.generation;
    }
    state.storedUnknown = false;
    state.unsaved.reset();
    state.removalPending = !removeItems(state);
    if (state.removalPending)
        v2log(
            "SessionManager: the stored session is not deleted from the keychain — deleted when the keyring "
            "answers again");
}

bool SessionManager::removeItems(State& state) {
    auto& store = *state.services.credentialStore;
    bool removed = true;
    for (const char* account :
         {accessTokenAccount, refreshTokenAccount, expiresAtAccount, userIdAccount, emailAccount, authServiceAccount}) {
        auto done = store.remove(keychainService, account);
        // Not fatal for the running process, but the item would sign the user in next time.
        if (!done) {
            v2log(std::string("Keychain delete failed for ") + account + ": " + done.error());
            removed = false;
        }
    }
    return removed;
}

namespace {

bool refreshDue(const std::optional<WallTime>& expiresAt, const WallClock& clock, Seconds margin) {
    // No known expiry: never refresh. Exactly `margin` left: no refresh yet.
    return expiresAt && Seconds(*expiresAt - clock()) < margin;
}

// The state's lock is held.
bool stateRefreshDue(const std::optional<std::string>& accessToken, const std::string& refused,
                     const std::optional<WallTime>& expiresAt, const WallClock& clock, Seconds margin) {
    return (!refused.empty() && accessToken == refused) || refreshDue(expiresAt, clock, margin);
}

}  // namespace

void SessionManager::getValidToken(std::function<void(Result<std::string>)> completion) {
    {
        std::unique_lock lock(state_->mutex);
        if (!state_->cachedAccessToken || !state_->cachedRefreshToken) {
            lock.unlock();
            return completion(Result<std::string>::failure("Not logged in"));
        }
        if (!stateRefreshDue(state_->cachedAccessToken, state_->refusedAccessToken, state_->cachedExpiresAt,
                             state_->services.clock, refreshMarginSeconds)) {
            std::string token = *state_->cachedAccessToken;
            lock.unlock();
            return completion(Result<std::string>(std::move(token)));
        }
        state_->waiters.push_back(std::move(completion));
        if (state_->refreshing) return;  // the request in flight answers this call too
        state_->refreshing = true;
    }
    startRefresh(state_, RefreshAttempt::First);
}

void SessionManager::getRefreshedToken(const std::string& refused,
                                       std::function<void(Result<std::string>)> completion) {
    {
        std::scoped_lock lock(state_->mutex);
        state_->refusedAccessToken = refused;
    }
    getValidToken(std::move(completion));
}

TokenFailure SessionManager::lastFailure() const {
    std::scoped_lock lock(state_->mutex);
    return state_->lastFailure;
}

void SessionManager::answerWaiters(State& state, const Result<std::string>& answer) {
    std::vector<std::function<void(Result<std::string>)>> waiters;
    {
        std::scoped_lock lock(state.mutex);
        waiters.swap(state.waiters);
        state.refreshing = false;
    }
    for (auto& waiter : waiters) waiter(answer);
}

void SessionManager::startRefresh(const std::shared_ptr<State>& state, RefreshAttempt attempt) {
    // A refresh token is good for one use, and parlovoctl (or another copy of the program)
    // may have spent ours and stored its successor: take that before asking.
    adoptStoredSession(*state);
    std::string refreshToken;
    std::uint64_t generation;
    std::optional<Result<std::string>> answer;
    {
        std::scoped_lock lock(state->mutex);
        if (!state->cachedAccessToken || !state->cachedRefreshToken)
            answer = Result<std::string>::failure("Not logged in");
        else if (!stateRefreshDue(state->cachedAccessToken, state->refusedAccessToken, state->cachedExpiresAt,
                                  state->services.clock, refreshMarginSeconds))
            answer = Result<std::string>(*state->cachedAccessToken);  // the adopted session is fresh
        refreshToken = state->cachedRefreshToken.value_or("");
        generation = state->generation;
    }
    if (answer) return answerWaiters(*state, *answer);

    std::weak_ptr<State> weak = state;
    state->services.authManager->refreshToken(refreshToken,
                                              [weak, generation, attempt](AuthResult<AuthSession> result) {
                                                  auto state = weak.lock();
                                                  if (!state) return;
                                                  auto pool = state->workerPool.lock();
                                                  if (!pool) return finishRefresh(state, generation, attempt, result);
                                                  state.reset();
                                                  pool->run([weak, generation, attempt, result = std::move(result)] {
                                                      if (auto s = weak.lock())
                                                          finishRefresh(s, generation, attempt, result);
                                                  });
                                              });
}

void SessionManager::finishRefresh(const std::shared_ptr<State>& state, std::uint64_t generation,
                                   RefreshAttempt attempt, const AuthResult<AuthSession>& result) {
    if (!result.ok() && classifyRefreshFailure(result.failure()) == RefreshFailure::TokenRefused) {
        // Another process may have spent the token during our request and stored the
        // successor: one more try with that before giving the session up.
        if (attempt == RefreshAttempt::First && adoptStoredSession(*state))
            return startRefresh(state, RefreshAttempt::AfterRefusal);
        std::scoped_lock writeLock(state->writeMutex);
        bool current;
        {
            std::scoped_lock lock(state->mutex);
            current = state->generation == generation;
        }
        if (current) {
            // The service will never take this token again: keeping it would only fail
            // every dictation. Network errors, time-outs and 5xx never get here.
            v2log("SessionManager: the auth service refused the refresh token (" + result.errorDescription() +
                  ") — signed out");
            clearLocked(*state);
        }
    }

    if (!result.ok()) {
        std::scoped_lock lock(state->mutex);
        state->lastFailure = std::holds_alternative<TransportError>(result.failure()) ? TokenFailure::NoAnswer
                                                                                      : TokenFailure::ServiceError;
    }
    std::optional<Result<std::string>> answer;
    if (result.ok()) {
        // Save only if nothing replaced or cleared the session meanwhile: a sign-out during
        // the request must not bring the old session back.
        std::scoped_lock writeLock(state->writeMutex);
        bool current;
        {
            std::scoped_lock lock(state->mutex);
            current = state->generation == generation;
        }
        if (current) {
            saveLocked(*state, result.value());
            answer = Result<std::string>(result.value().accessToken);
        }
    }
    if (!answer) {
        std::scoped_lock lock(state->mutex);
        if (!result.ok())
            answer = Result<std::string>::failure(result.errorDescription());
        else if (state->cachedAccessToken && state->cachedRefreshToken)
            answer = Result<std::string>(*state->cachedAccessToken);  // the session that replaced it
        else
            answer = Result<std::string>::failure("Not logged in");
    }
    answerWaiters(*state, *answer);
}

std::string SessionManager::formatExpiresAt(WallTime t) {
    const double seconds = secondsSince1970(t);
    char buf[400];  // the longest double in fixed notation has 309 digits before the point
    // Fixed notation, shortest digits that read back to the same value.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed);
    if (ec != std::errc()) return "0.0";
    std::string text(buf, end);
    if (text.find('.') == std::string::npos && std::isfinite(seconds)) text += ".0";
    return text;
}

std::optional<WallTime> SessionManager::parseExpiresAt(const std::string& text) {
    std::string_view s = text;
    // from_chars takes no "+"; allow one, but not before a "-".
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return std::nullopt;
    }
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return std::nullopt;
    return wallTimeFromSeconds(value);
}

}  // namespace parlovo
