/*
 * Sends key events through the desktop's portal over a private session bus connection. Bus holds
 * the connection, its main context and the waiting for answers; RemoteDesktopPortal keeps the
 * session handle, the consent and the restore token on top of it. pressKeys drains pending
 * signals, opens a session if there is none, then sends the chord with sendKey. Signals are
 * handled while the context is iterated, in drain or in the wait of request, so drain must run
 * before sessionClosed is relied on. mutex_ covers the session, probeMutex_ the cached portal
 * properties.
 */
#include "platform/portal/RemoteDesktopPortal.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <optional>

#include "base/DiagnosticLog.h"

namespace parlovo {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kRemoteDesktop = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";
constexpr std::uint32_t kKeyboard = 1;
// Persistent until the user revokes it.
constexpr std::uint32_t kPersistUntilRevoked = 2;
// Limits the wait for a method's own reply. The user's answer comes later as a Response signal and
// has its own limit in request.
constexpr int kCallTimeoutMs = 5000;
// Response codes of a Request.
constexpr std::uint32_t kResponseSuccess = 0;
constexpr std::uint32_t kResponseCancelled = 1;

// Owns one full reference to a variant. The constructor takes the reference over without adding
// one, so a borrowed pointer must not be put in here.
struct VariantRef {
    GVariant* v = nullptr;
    VariantRef() = default;
    explicit VariantRef(GVariant* value) : v(value) {}
    VariantRef(const VariantRef&) = delete;
    VariantRef& operator=(const VariantRef&) = delete;
    VariantRef(VariantRef&& o) noexcept : v(o.v) { o.v = nullptr; }
    VariantRef& operator=(VariantRef&& o) noexcept {
        std::swap(v, o.v);
        return *this;
    }
    ~VariantRef() {
        if (v) g_variant_unref(v);
    }
    explicit operator bool() const { return v != nullptr; }
};

std::string takeError(GError* error) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return message;
}

std::optional<std::uint32_t> lookupUint(GVariant* dict, const char* key) {
    std::uint32_t value = 0;
    if (dict && g_variant_lookup(dict, key, "u", &value)) return value;
    return std::nullopt;
}

// The &s format borrows the text from the dictionary, so it is copied while the dictionary is
// still alive. A null dictionary, a missing key or a value of another type gives an empty string.
std::string lookupString(GVariant* dict, const char* key) {
    const char* value = nullptr;
    if (dict && g_variant_lookup(dict, key, "&s", &value) && value) return value;
    return {};
}

}  // namespace

// The private bus connection and the main context its signals are dispatched on.
struct RemoteDesktopPortal::Bus {
    GMainContext* context = g_main_context_new();
    GDBusConnection* connection = nullptr;
    std::string connectError;
    guint closedSubscription = 0;
    bool sessionClosed = false;
    unsigned requestCounter = 0;

    // Does not throw on failure: connection stays null and connectError holds the reason, which
    // call and request then return.
    Bus() {
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!address) {
            connectError = "no session bus: " + takeError(error);
            return;
        }
        // Our own connection: the portal ties the session to it, and its signals come only
        // to our context.
        g_main_context_push_thread_default(context);
        connection = g_dbus_connection_new_for_address_sync(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_main_context_pop_thread_default(context);
        g_free(address);
        if (!connection) connectError = "cannot connect to the session bus: " + takeError(error);
    }
    // The subscription goes first because its callback holds a pointer to this object. The last
    // drain runs what is still queued before the context is released.
    ~Bus() {
        if (connection) {
            if (closedSubscription) g_dbus_connection_signal_unsubscribe(connection, closedSubscription);
            g_dbus_connection_flush_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        drain();
        g_main_context_unref(context);
    }

    // Dispatches the signals that have arrived (a Closed among them).
    void drain() {
        g_main_context_push_thread_default(context);
        while (g_main_context_iteration(context, FALSE)) {}
        g_main_context_pop_thread_default(context);
    }

    // Blocks until the reply or the timeout and returns the reply as an owned reference. It uses
    // neither the context nor sessionClosed, which lets probe run it while another thread waits
    // inside request. A null replyType accepts a reply of any type.
    Result<VariantRef> call(const char* path, const char* interface, const char* method, GVariant* parameters,
                            const char* replyType) {
        if (!connection) {
            // Parameters from g_variant_new arrive as a floating reference that
            // g_dbus_connection_call_sync would consume. Without a call it is sunk and released
            // here, or it would leak.
            if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
            return Result<VariantRef>::failure(connectError);
        }
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(connection, kPortalName, path, interface, method, parameters,
                                                      replyType ? G_VARIANT_TYPE(replyType) : nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
        if (!reply) return Result<VariantRef>::failure(std::string(method) + ": " + takeError(error));
        return VariantRef(reply);
    }

    // Turns the unique bus name into the form used in request paths: ":1.42" becomes "1_42". Needs
    // a connection, which request checks first.
    std::string senderPart() const {
        std::string name = g_dbus_connection_get_unique_name(connection);
        if (!name.empty() && name[0] == ':') name.erase(0, 1);
        for (char& c : name)
            if (c == '.') c = '_';
        return name;
    }

    // The counter makes the tokens of this object differ, and the process id sets them apart from
    // those of other running processes: process 4321 starts with parlovo_4321_1.
    std::string newToken() { return "parlovo_" + std::to_string(getpid()) + "_" + std::to_string(++requestCounter); }

    struct Answer {
        // The default matches neither success nor cancelled, so an answer that timed out reads as
        // a failure even where only the code is checked.
        std::uint32_t response = 2;
        VariantRef results;
        bool timedOut = false;
    };

    // Calls a method that answers through a Request object, and waits for its Response.
    // `build` gets the handle token to put into the options and returns the parameters.
    template <typename Build>
    Result<Answer> request(const char* method, Build build, std::chrono::milliseconds timeout) {
        if (!connection) return Result<Answer>::failure(connectError);
        const std::string token = newToken();
        // The portal builds the request path from the caller's name and the token, so it is known
        // before the call: /org/freedesktop/portal/desktop/request/1_42/parlovo_4321_1.
        const std::string expectedPath = std::string(kPortalPath) + "/request/" + senderPart() + "/" + token;

        struct Waiter {
            bool answered = false;
            Answer answer;
        } waiter;
        // Runs while the context is iterated below. @a{sv} hands out a new reference to the
        // results, which VariantRef then owns; a second Response is ignored.
        auto onResponse = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, gpointer data) {
            auto* w = static_cast<Waiter*>(data);
            if (w->answered) return;
            GVariant* results = nullptr;
            g_variant_get(parameters, "(u@a{sv})", &w->answer.response, &results);
            w->answer.results = VariantRef(results);
            w->answered = true;
        };
        // Subscribed before the call, so an answer that comes at once is not missed.
        g_main_context_push_thread_default(context);
        // The callback gets a pointer to the local waiter, so the ways out after this point must
        // unsubscribe first.
        const guint subscription =
            g_dbus_connection_signal_subscribe(connection, nullptr, kRequest, "Response", expectedPath.c_str(), nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, onResponse, &waiter, nullptr);
        g_main_context_pop_thread_default(context);

        auto reply = call(kPortalPath, kRemoteDesktop, method, build(token), "(o)");
        if (!reply) {
            g_dbus_connection_signal_unsubscribe(connection, subscription);
            return Result<Answer>::failure(reply.error());
        }
        const char* handle = nullptr;
        g_variant_get(reply.value().v, "(&o)", &handle);
        const std::string requestPath = handle ? handle : expectedPath;

        std::atomic<bool> expired{false};
        // The loop below blocks in g_main_context_iteration and would not notice the time passing
        // without an event on this context. The timer is that event.
        GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
        g_source_set_callback(
            timer,
            [](gpointer data) -> gboolean {
                static_cast<std::atomic<bool>*>(data)->store(true);
                return G_SOURCE_REMOVE;
            },
            &expired, nullptr);
        g_source_attach(timer, context);
        g_main_context_push_thread_default(context);
        while (!waiter.answered && !expired) g_main_context_iteration(context, TRUE);
        g_main_context_pop_thread_default(context);
        // The timer points at the local expired flag, so it must be gone before this function
        // returns. Destroying one that has already fired does no harm.
        g_source_destroy(timer);
        g_source_unref(timer);
        g_dbus_connection_signal_unsubscribe(connection, subscription);

        if (!waiter.answered) {
            // Takes the dialog away: the user may no longer be there.
            (void)call(requestPath.c_str(), kRequest, "Close", nullptr, nullptr);
            Answer none;
            none.timedOut = true;
            return none;
        }
        return std::move(waiter.answer);
    }

    // The flag is cleared before subscribing so that the end of an earlier session is not taken
    // for the end of this one.
    void watchClosed(const std::string& sessionPath) {
        sessionClosed = false;
        auto onClosed = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                           gpointer data) { static_cast<Bus*>(data)->sessionClosed = true; };
        g_main_context_push_thread_default(context);
        closedSubscription =
            g_dbus_connection_signal_subscribe(connection, nullptr, kSession, "Closed", sessionPath.c_str(), nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, onClosed, this, nullptr);
        g_main_context_pop_thread_default(context);
    }

    // Zero marks that there is no subscription, so a second call, or the destructor afterwards,
    // does not unsubscribe twice.
    void unwatchClosed() {
        if (closedSubscription) g_dbus_connection_signal_unsubscribe(connection, closedSubscription);
        closedSubscription = 0;
    }
};

RemoteDesktopPortal::RemoteDesktopPortal(CredentialStore* credentials, std::chrono::milliseconds answerTimeout)
    : credentials_(credentials), answerTimeout_(answerTimeout), bus_(std::make_unique<Bus>()) {}

RemoteDesktopPortal::~RemoteDesktopPortal() {
    std::scoped_lock lock(mutex_);
    if (bus_ && !sessionHandle_.empty()) {
        bus_->drain();
        if (!bus_->sessionClosed) (void)bus_->call(sessionHandle_.c_str(), kSession, "Close", nullptr, nullptr);
    }
}

bool RemoteDesktopPortal::probe() {
    // Its own lock: a session waiting for the user's answer must not hold up this question.
    std::scoped_lock lock(probeMutex_);
    if (probed_) return available_;
    // Set before asking, so a failure is kept as well and the portal is not asked again during the
    // object's life.
    probed_ = true;
    auto property = [&](const char* name) -> Result<std::uint32_t> {
        auto reply = bus_->call(kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", kRemoteDesktop, name), "(v)");
        if (!reply) return Result<std::uint32_t>::failure(reply.error());
        GVariant* value = nullptr;
        g_variant_get(reply.value().v, "(v)", &value);
        // Unpacking v hands out a new reference; held releases it on both ways out.
        VariantRef held(value);
        if (!g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
            return Result<std::uint32_t>::failure(std::string(name) + " is not a number");
        return g_variant_get_uint32(value);
    };
    auto version = property("version");
    if (!version) {
        reason_ = "no remote-input portal: " + version.error();
        return available_ = false;
    }
    version_ = version.value();
    auto types = property("AvailableDeviceTypes");
    if (!types) {
        reason_ = "the remote-input portal does not say what it offers: " + types.error();
        return available_ = false;
    }
    // The offer is a bit mask: 3 contains the keyboard bit, 2 does not.
    if (!(types.value() & kKeyboard)) {
        reason_ = "the remote-input portal offers no keyboard";
        return available_ = false;
    }
    return available_ = true;
}

bool RemoteDesktopPortal::isAvailable() { return probe(); }

std::string RemoteDesktopPortal::unavailableReason() {
    // Must run before the lock is taken: it locks the same mutex, which is not recursive.
    probe();
    std::scoped_lock lock(probeMutex_);
    return reason_;
}

std::uint32_t RemoteDesktopPortal::version() {
    probe();
    std::scoped_lock lock(probeMutex_);
    return version_;
}

bool RemoteDesktopPortal::hasSession() {
    std::scoped_lock lock(mutex_);
    if (!bus_ || sessionHandle_.empty()) return false;
    bus_->drain();
    if (bus_->sessionClosed) dropSession();
    return !sessionHandle_.empty();
}

RemoteDesktopPortal::Consent RemoteDesktopPortal::lastConsent() const {
    std::scoped_lock lock(mutex_);
    return lastConsent_;
}

// Forgets the session on this side only and sends nothing to the portal; closeSession does both.
// The caller holds mutex_.
void RemoteDesktopPortal::dropSession() {
    if (bus_) bus_->unwatchClosed();
    sessionHandle_.clear();
}

// The keyring is read at most once per object. The flag is set first, so a failed read is not
// repeated.
void RemoteDesktopPortal::readRestoreToken() {
    if (tokenRead_ || !credentials_) return;
    tokenRead_ = true;
    auto read = credentials_->read(kTokenService, kTokenAccount);
    if (read.status == CredentialReadStatus::Found) restoreToken_.assign(read.data.begin(), read.data.end());
}

void RemoteDesktopPortal::storeRestoreToken(const std::string& token) {
    if (token == restoreToken_) return;
    // The copy in memory is updated before the keyring, so a session opened later by this object
    // uses the newest token even when it could not be saved.
    restoreToken_ = token;
    if (!credentials_) return;
    Status st = credentials_->add(kTokenService, kTokenAccount, std::vector<std::uint8_t>(token.begin(), token.end()));
    if (!st.ok()) v2log("Remote input: consent not remembered (keyring: " + st.error() + ")");
}

// Makes three requests in a fixed order, waiting for the Response to each: CreateSession gives the
// handle, SelectDevices asks for the keyboard, and Start yields the granted devices and perhaps a
// restore token. Every failure sets lastConsent_, and those after the handle exists close the
// session first. The caller holds mutex_ and has no open session.
Status RemoteDesktopPortal::openSession() {
    if (!probe()) {
        lastConsent_ = Consent::Failed;
        return Status::failure(reason_);
    }
    auto fail = [this](Consent consent, const std::string& why) {
        lastConsent_ = consent;
        return Status::failure(why);
    };

    auto created = bus_->request(
        "CreateSession",
        [this](const std::string& token) {
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
            g_variant_builder_add(&options, "{sv}", "session_handle_token",
                                  g_variant_new_string(bus_->newToken().c_str()));
            return g_variant_new("(a{sv})", &options);
        },
        answerTimeout_);
    if (!created) return fail(Consent::Failed, created.error());
    if (created.value().response != kResponseSuccess)
        return fail(Consent::Failed, "the portal did not create a session");
    const std::string session = lookupString(created.value().results.v, "session_handle");
    if (session.empty()) return fail(Consent::Failed, "the portal named no session");
    // Stored before the next steps so that closeSession can find it if one of them fails.
    sessionHandle_ = session;
    bus_->watchClosed(session);

    // Versions below 2 get neither persist_mode nor restore_token, so the keyring is left alone
    // for them.
    if (version_ >= 2) readRestoreToken();
    auto selected = bus_->request(
        "SelectDevices",
        [&](const std::string& token) {
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
            g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(kKeyboard));
            if (version_ >= 2) {
                g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
                if (!restoreToken_.empty())
                    g_variant_builder_add(&options, "{sv}", "restore_token",
                                          g_variant_new_string(restoreToken_.c_str()));
            }
            return g_variant_new("(oa{sv})", session.c_str(), &options);
        },
        answerTimeout_);
    if (!selected || selected.value().response != kResponseSuccess) {
        closeSession();
        return fail(Consent::Failed, selected ? "the portal refused the keyboard" : selected.error());
    }

    auto started = bus_->request(
        "Start",
        [&](const std::string& token) {
            GVariantBuilder options;
            g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
            g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
            return g_variant_new("(osa{sv})", session.c_str(), "", &options);
        },
        answerTimeout_);
    if (!started) {
        closeSession();
        return fail(Consent::Failed, started.error());
    }
    const Bus::Answer& answer = started.value();
    if (answer.timedOut || answer.response != kResponseSuccess) {
        closeSession();
        if (answer.timedOut) return fail(Consent::Refused, "the desktop's remote-input dialog was not answered");
        if (answer.response == kResponseCancelled) return fail(Consent::Refused, "remote input was not allowed");
        return fail(Consent::Failed, "the desktop could not start remote input");
    }
    // An answer without a devices entry counts as keyboard granted; one that has it must contain
    // the keyboard bit, so 0 is a refusal.
    const auto devices = lookupUint(answer.results.v, "devices").value_or(kKeyboard);
    if (!(devices & kKeyboard)) {
        closeSession();
        return fail(Consent::Refused, "remote input was not allowed");
    }
    const std::string token = lookupString(answer.results.v, "restore_token");
    if (!token.empty()) storeRestoreToken(token);
    lastConsent_ = Consent::Granted;
    v2log(std::string("Remote input: session started through the desktop's portal (version ") +
          std::to_string(version_) + (token.empty() ? ")" : ", consent remembered)"));
    return success();
}

// Does nothing without a session. Draining first avoids a Close for a session that the desktop has
// already ended; the result of Close is ignored because the handle is dropped either way.
void RemoteDesktopPortal::closeSession() {
    if (sessionHandle_.empty()) return;
    bus_->drain();
    if (!bus_->sessionClosed) (void)bus_->call(sessionHandle_.c_str(), kSession, "Close", nullptr, nullptr);
    dropSession();
}

// Needs an open session, since an empty string is not a valid object path. The null stands for an
// empty options dictionary, and the last value is 1 for pressed and 0 for released.
Status RemoteDesktopPortal::sendKey(int evdevCode, bool pressed) {
    auto reply = bus_->call(kPortalPath, kRemoteDesktop, "NotifyKeyboardKeycode",
                            g_variant_new("(oa{sv}iu)", sessionHandle_.c_str(), nullptr, evdevCode,
                                          static_cast<std::uint32_t>(pressed ? 1 : 0)),
                            nullptr);
    return reply ? success() : Status::failure(reply.error());
}

// Makes at most two passes. For codes 29 and 47 it presses 29, 47 and releases 47, 29. If 47
// fails, 29 is released and the error is returned; if 29 fails in the first pass, a new session is
// opened and the chord starts again. The mutex is held throughout, the wait for the user included.
// An empty list still opens a session.
Status RemoteDesktopPortal::pressKeys(const std::vector<int>& evdevCodes) {
    std::scoped_lock lock(mutex_);
    for (int attempt = 0;; ++attempt) {
        if (bus_ && !sessionHandle_.empty()) {
            bus_->drain();
            if (bus_->sessionClosed) {
                v2log("Remote input: the desktop closed the session; opening a new one");
                dropSession();
            }
        }
        if (sessionHandle_.empty()) {
            Status opened = openSession();
            if (!opened.ok()) return opened;
        }
        std::vector<int> pressed;
        std::optional<Status> failure;
        for (int code : evdevCodes) {
            Status st = sendKey(code, true);
            if (!st.ok()) {
                failure = st;
                break;
            }
            pressed.push_back(code);
        }
        // Must come before dropSession, as sendKey needs the handle. pressed holds the codes whose
        // press succeeded, so a key whose press failed is not released.
        for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) (void)sendKey(*it, false);
        if (!failure) return success();
        // A session the desktop ended before its Closed signal came: open a new one, but
        // only while nothing of the chord has reached the window.
        dropSession();
        if (attempt > 0 || !pressed.empty()) return *failure;
    }
}

}  // namespace parlovo
