#pragma once
// The keyring: secrets addressed by (service, account). Calls may block on the Secret
// Service for a short while; do not call them on the audio thread. Thread-safe.
// On Linux: "Keychain" in names and log lines means this store, the Secret Service keyring.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace parlovo {

enum class CredentialReadStatus {
    Found,
    NotFound,     // the store answered: no such item
    Unavailable,  // no Secret Service, locked collection, or another failure: the item may exist
};

struct CredentialRead {
    CredentialReadStatus status = CredentialReadStatus::NotFound;
    std::vector<std::uint8_t> data;
    std::string error;  // for Unavailable
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Adds or replaces the item.
    virtual Status add(const std::string& service, const std::string& account,
                       const std::vector<std::uint8_t>& data) = 0;
    virtual CredentialRead read(const std::string& service, const std::string& account) = 0;
    // Removing an item that does not exist is success.
    virtual Status remove(const std::string& service, const std::string& account) = 0;

    // From now on, `available` runs on the main thread each time the store's service may
    // answer where it could not (it started after us, came back after it went away, or was
    // unlocked); what it holds then is for the caller to read again. The store may outlive
    // the caller: capture the owner weakly. Main thread; a later call replaces the handler. A
    // store that cannot tell never calls it.
    virtual void setOnAvailable(std::function<void()> available) { (void)available; }
};

}  // namespace parlovo
