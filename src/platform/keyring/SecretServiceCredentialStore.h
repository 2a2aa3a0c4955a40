#pragma once
// CredentialStore on the Secret Service (libsecret): one item per (service, account) in the
// default collection, found by the attributes "service" and "account" (items written by
// other tools, e.g. `secret-tool store service S account A`, are found as well).
// Never prompts: a locked collection or item reads as Unavailable and refuses writes, and
// nothing is ever kept anywhere else. Calls block on D-Bus (milliseconds, at worst the bus
// time-out); callable from any thread, serialised internally.
//
// setOnAvailable follows the service through Qt D-Bus on the main thread (a QCoreApplication
// must exist, and the watch ends with it): the handler runs each time its bus name
// (org.freedesktop.secrets) gets an owner and each time one of its collections is unlocked.
// Whenever the owner changes, the connection (and libsecret's shared one) is dropped: its
// session belonged to the daemon that went, and the next call connects afresh.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/CredentialStore.h"

namespace parlovo {

class SecretServiceCredentialStore : public CredentialStore {
public:
    SecretServiceCredentialStore();
    ~SecretServiceCredentialStore() override;
    SecretServiceCredentialStore(const SecretServiceCredentialStore&) = delete;
    SecretServiceCredentialStore& operator=(const SecretServiceCredentialStore&) = delete;

    Status add(const std::string& service, const std::string& account, const std::vector<std::uint8_t>& data) override;
    CredentialRead read(const std::string& service, const std::string& account) override;
    Status remove(const std::string& service, const std::string& account) override;
    void setOnAvailable(std::function<void()> available) override;

    // True when a Secret Service answers on the session bus (connects on first use).
    bool isAvailable();

private:
    struct Connection;
    // Connects if not connected yet; on failure returns null and sets `error`.
    Connection* connectLocked(std::string& error);
    // The owner of the bus name changed (or went): forget the connection.
    void dropConnection();

    std::mutex mutex_;
    std::unique_ptr<Connection> connection_;
    // Main thread only.
    struct Watch;
    std::unique_ptr<Watch> watch_;
    std::function<void()> onAvailable_;
};

}  // namespace parlovo
