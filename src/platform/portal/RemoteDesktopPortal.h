#pragma once
// The desktop's remote-input portal (org.freedesktop.portal.RemoteDesktop on the session
// bus): key events into whichever window has the focus, native Wayland windows included,
// with the user's consent asked by the desktop in its own dialog. Any desktop whose portal
// offers it can use this (GNOME, KDE).
//
// One portal session per object, keyboard only, opened at the first key that needs it
// (never before: a user who never needs it never sees the dialog) and kept; opened again
// when the desktop closes it. Where the portal can remember the consent (version 2 and
// later), the session asks for persistence and the restore token is kept in the keyring,
// so the dialog comes once ever instead of once per run.
//
// Never goes around the portal to the compositor's own remote-desktop service: that would
// inject input without the user's consent.
//
// Blocking, on one thread (the delivery queue): opening a session waits for the user's
// answer. The bus connection is private to this object and its signals are dispatched
// only while one of its calls runs, on that thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Result.h"
#include "platform/CredentialStore.h"

namespace parlovo {

class RemoteDesktopPortal {
public:
    // Keyring address of the restore token.
    static constexpr const char* kTokenService = "com.parlovo.remote-desktop";
    static constexpr const char* kTokenAccount = "restore-token";

    // How the last attempt to open a session ended.
    enum class Consent { NotAsked, Granted, Refused, Failed };

    // `credentials` may be null: the consent is then never remembered across runs.
    // `answerTimeout`: how long the user may take to answer the dialog.
    explicit RemoteDesktopPortal(CredentialStore* credentials,
                                 std::chrono::milliseconds answerTimeout = std::chrono::minutes(2));
    ~RemoteDesktopPortal();
    RemoteDesktopPortal(const RemoteDesktopPortal&) = delete;
    RemoteDesktopPortal& operator=(const RemoteDesktopPortal&) = delete;

    // Whether a portal answering for remote input with a keyboard is on the bus. Reads its
    // properties only: no session, no dialog.
    bool isAvailable();
    std::string unavailableReason();
    std::uint32_t version();

    // Presses the keys (evdev codes) in order and releases them in reverse order, opening
    // the session first when there is none. A session the desktop has closed meanwhile is
    // opened again once. Releases what it pressed also when a press fails.
    Status pressKeys(const std::vector<int>& evdevCodes);

    // Whether a session is open now (after its Closed signals have been read).
    bool hasSession();
    Consent lastConsent() const;

private:
    struct Bus;
    bool probe();
    Status openSession();
    void closeSession();
    Status sendKey(int evdevCode, bool pressed);
    void dropSession();
    void readRestoreToken();
    void storeRestoreToken(const std::string& token);

    mutable std::mutex mutex_;       // the session
    mutable std::mutex probeMutex_;  // what the portal offers
    CredentialStore* credentials_;
    std::chrono::milliseconds answerTimeout_;
    std::unique_ptr<Bus> bus_;  // connected from the start; its calls are thread-safe
    std::string sessionHandle_;
    std::string restoreToken_;
    bool tokenRead_ = false;
    bool probed_ = false;
    bool available_ = false;
    std::string reason_;
    std::uint32_t version_ = 0;
    Consent lastConsent_ = Consent::NotAsked;
};

}  // namespace parlovo
