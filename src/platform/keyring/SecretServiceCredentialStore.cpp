#include "platform/keyring/SecretServiceCredentialStore.h"

#include <libsecret/secret.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <cstring>

#include "base/DiagnosticLog.h"

namespace parlovo {

namespace {

struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* e) const {
        if (e) g_error_free(e);
    }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct HashTableUnref {
    void operator()(GHashTable* t) const {
        if (t) g_hash_table_unref(t);
    }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;

struct SecretValueUnref {
    void operator()(SecretValue* v) const {
        if (v) secret_value_unref(v);
    }
};
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

struct ItemListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// Matches by the two attributes only (not by schema name), so items stored by other tools
// under the same service and account are the same items.
const SecretSchema* credentialSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s;
        std::memset(&s, 0, sizeof s);
        s.name = "com.parlovo.app.Credential";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

AttributesPtr attributesFor(const std::string& service, const std::string& account) {
    // Keys and values are static strings or owned by the caller for the table's lifetime.
    AttributesPtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return table;
}

std::string describe(const GError* error, const char* fallback) {
    return error && error->message ? std::string(error->message) : std::string(fallback);
}

constexpr const char* kLocked = "The keyring is locked";
constexpr const char* kBusName = "org.freedesktop.secrets";

}  // namespace

struct SecretServiceCredentialStore::Connection {
    GObjectPtr<SecretService> service;
};

namespace {

// Follows the service on the bus: its name changing owner, and any of its collections being
// unlocked (the "Locked" property turning false), which the name does not show.
class KeyringWatch : public QObject {
    Q_OBJECT

public:
    KeyringWatch(std::function<void(bool owned)> ownerChanged, std::function<void()> unlocked, QObject* parent)
        : QObject(parent), ownerChanged_(std::move(ownerChanged)), unlocked_(std::move(unlocked)) {
        auto bus = QDBusConnection::sessionBus();
        auto* names =
            new QDBusServiceWatcher(QString::fromLatin1(kBusName), bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(
            names, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { ownerChanged_(!newOwner.isEmpty()); });
        bus.connect(QString::fromLatin1(kBusName), QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("PropertiesChanged"), this,
                    SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList&) {
        if (interface != QLatin1String("org.freedesktop.Secret.Collection")) return;
        const auto locked = changed.find(QStringLiteral("Locked"));
        if (locked != changed.end() && !locked->toBool()) unlocked_();
    }

private:
    std::function<void(bool)> ownerChanged_;
    std::function<void()> unlocked_;
};

}  // namespace

// The watch is a child of the application, so that it ends before the bus connection does:
// the store itself may be released only at exit (the session manager keeps it).
struct SecretServiceCredentialStore::Watch {
    QPointer<KeyringWatch> watch;
    ~Watch() { delete watch.data(); }
};

SecretServiceCredentialStore::SecretServiceCredentialStore() = default;
SecretServiceCredentialStore::~SecretServiceCredentialStore() = default;

void SecretServiceCredentialStore::setOnAvailable(std::function<void()> available) {
    onAvailable_ = std::move(available);
    if (watch_) return;
    watch_ = std::make_unique<Watch>();
    // The watch ends with us (or before, with the application): `this` outlives its calls.
    watch_->watch = new KeyringWatch(
        [this](bool owned) {
            dropConnection();
            if (!owned) {
                v2log("Keyring: the Secret Service left the session bus");
                return;
            }
            if (onAvailable_) onAvailable_();
        },
        [this] {
            if (onAvailable_) onAvailable_();
        },
        QCoreApplication::instance());
}

void SecretServiceCredentialStore::dropConnection() {
    std::scoped_lock lock(mutex_);
    connection_.reset();
    // libsecret keeps one service object per process; the next secret_service_get makes a new one.
    secret_service_disconnect();
}

SecretServiceCredentialStore::Connection* SecretServiceCredentialStore::connectLocked(std::string& error) {
    if (connection_) return connection_.get();
    GError* raw = nullptr;
    // Opening a session lets secrets travel encrypted on the bus where the service offers it.
    GObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    ErrorPtr err(raw);
    if (!service) {
        error = "No Secret Service: " + describe(err.get(), "the session bus did not answer");
        return nullptr;
    }
    connection_ = std::make_unique<Connection>();
    connection_->service = std::move(service);
    return connection_.get();
}

bool SecretServiceCredentialStore::isAvailable() {
    std::scoped_lock lock(mutex_);
    std::string error;
    return connectLocked(error) != nullptr;
}

CredentialRead SecretServiceCredentialStore::read(const std::string& service, const std::string& account) {
    std::scoped_lock lock(mutex_);
    CredentialRead result;
    Connection* c = connectLocked(result.error);
    if (!c) {
        result.status = CredentialReadStatus::Unavailable;
        return result;
    }
    auto attributes = attributesFor(service, account);
    GError* raw = nullptr;
    // No SECRET_SEARCH_UNLOCK: unlocking is the desktop's business, never a prompt of ours.
    ItemListPtr items(secret_service_search_sync(
        c->service.get(), credentialSchema(), attributes.get(),
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &raw));
    ErrorPtr err(raw);
    if (err) {
        result.status = CredentialReadStatus::Unavailable;
        result.error = describe(err.get(), "The keyring did not answer");
        return result;
    }
    if (!items) {
        result.status = CredentialReadStatus::NotFound;
        return result;
    }
    bool sawLocked = false;
    for (GList* l = items.get(); l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item)) {
            sawLocked = true;
            continue;
        }
        ValuePtr value(secret_item_get_secret(item));
        if (!value) continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        result.status = CredentialReadStatus::Found;
        result.data.assign(reinterpret_cast<const std::uint8_t*>(bytes),
                           reinterpret_cast<const std::uint8_t*>(bytes) + length);
        return result;
    }
    // Matching items exist but none could be read: they may hold the value.
    result.status = CredentialReadStatus::Unavailable;
    result.error = sawLocked ? kLocked : "The keyring did not hand out the secret";
    return result;
}

Status SecretServiceCredentialStore::add(const std::string& service, const std::string& account,
                                         const std::vector<std::uint8_t>& data) {
    std::scoped_lock lock(mutex_);
    std::string error;
    Connection* c = connectLocked(error);
    if (!c) return Status::failure(error);

    GError* raw = nullptr;
    GObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        c->service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
    ErrorPtr err(raw);
    if (!collection)
        return Status::failure("No default keyring: " + describe(err.get(), "the Secret Service has none"));
    if (secret_collection_get_locked(collection.get())) return Status::failure(kLocked);

    const auto* bytes = reinterpret_cast<const gchar*>(data.data());
    const auto length = static_cast<gssize>(data.size());
    // Text stays readable as text for tools like secret-tool; anything else is opaque bytes.
    const bool text = std::memchr(bytes, 0, data.size()) == nullptr && g_utf8_validate(bytes, length, nullptr);
    ValuePtr value(
        secret_value_new(data.empty() ? "" : bytes, length, text ? "text/plain" : "application/octet-stream"));
    auto attributes = attributesFor(service, account);
    const std::string label = service + " " + account;
    raw = nullptr;
    // REPLACE swaps an existing item with the same attributes in one step: no moment without it.
    GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), credentialSchema(), attributes.get(),
                                                        label.c_str(), value.get(), SECRET_ITEM_CREATE_REPLACE, nullptr,
                                                        &raw));
    err.reset(raw);
    if (!item) return Status::failure(describe(err.get(), "The keyring refused the item"));
    return success();
}

Status SecretServiceCredentialStore::remove(const std::string& service, const std::string& account) {
    std::scoped_lock lock(mutex_);
    std::string error;
    Connection* c = connectLocked(error);
    if (!c) return Status::failure(error);
    auto attributes = attributesFor(service, account);
    GError* raw = nullptr;
    ItemListPtr items(secret_service_search_sync(c->service.get(), credentialSchema(), attributes.get(),
                                                 SECRET_SEARCH_ALL, nullptr, &raw));
    ErrorPtr err(raw);
    if (err) return Status::failure(describe(err.get(), "The keyring did not answer"));
    for (GList* l = items.get(); l; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        if (secret_item_get_locked(item)) return Status::failure(kLocked);
        raw = nullptr;
        if (!secret_item_delete_sync(item, nullptr, &raw)) {
            err.reset(raw);
            return Status::failure(describe(err.get(), "The keyring refused to delete the item"));
        }
    }
    return success();
}

}  // namespace parlovo

#include "SecretServiceCredentialStore.moc"
