/*
 * Reads and changes GNOME's custom keyboard shortcuts through GSettings. A custom shortcut has two
 * parts: its path in one central list, and its name, command and binding stored under that path.
 * read(), write() and reset() handle only the second part, customPaths() and setCustomPaths() only
 * the first, so adding or removing a shortcut takes both. The schemas are looked up once, at
 * construction, and the methods for custom shortcuts check isAvailable() before using them.
 */
#include "platform/gnome/GSettingsKeybindingSettings.h"

#include <gio/gio.h>

namespace parlovo {

namespace {

constexpr const char* kMediaKeys = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kCustom = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kCustomList = "custom-keybindings";
// The schemas of GNOME's own shortcuts.
constexpr const char* kShortcutSchemas[] = {"org.gnome.desktop.wm.keybindings", "org.gnome.shell.keybindings",
                                            "org.gnome.mutter.keybindings", "org.gnome.mutter.wayland.keybindings",
                                            kMediaKeys};

// TRUE extends the search to the parent sources. The caller owns the returned reference and must
// unref it; nullptr means that the schema is not installed.
GSettingsSchema* lookup(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    return source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
}

}  // namespace

// Holds the references shared by the methods. Members are initialised in the order they are
// declared, so mediaKeys has to stand before list, which is made from it.
struct GSettingsKeybindingSettings::Schemas {
    // Looked up first: GSettings aborts the program for a schema that is not installed.
    GSettingsSchema* mediaKeys = lookup(kMediaKeys);
    GSettingsSchema* custom = lookup(kCustom);
    GSettings* list = mediaKeys ? g_settings_new_full(mediaKeys, nullptr, nullptr) : nullptr;

    ~Schemas() {
        if (list) g_object_unref(list);
        if (custom) g_settings_schema_unref(custom);
        if (mediaKeys) g_settings_schema_unref(mediaKeys);
    }
    // The custom schema has no fixed place, so every entry is opened by its path, which GSettings
    // requires to begin and end with a slash. custom must not be null, and the caller unrefs the
    // result.
    GSettings* at(const std::string& path) const { return g_settings_new_full(custom, nullptr, path.c_str()); }
};

GSettingsKeybindingSettings::GSettingsKeybindingSettings() : schemas_(new Schemas) {}

GSettingsKeybindingSettings::~GSettingsKeybindingSettings() { delete schemas_; }

bool GSettingsKeybindingSettings::isAvailable() const { return schemas_->list && schemas_->custom; }

std::vector<std::string> GSettingsKeybindingSettings::customPaths() {
    std::vector<std::string> out;
    if (!isAvailable()) return out;
    gchar** paths = g_settings_get_strv(schemas_->list, kCustomList);
    for (gchar** p = paths; p && *p; ++p) out.emplace_back(*p);
    g_strfreev(paths);
    return out;
}

// Replaces the whole list, so the paths that are to stay must be passed along with a new one. The
// array only borrows the strings of paths and needs the closing null pointer.
Status GSettingsKeybindingSettings::setCustomPaths(const std::vector<std::string>& paths) {
    if (!isAvailable()) return Status::failure("GNOME's keyboard settings are not installed");
    std::vector<const gchar*> values;
    for (const auto& p : paths) values.push_back(p.c_str());
    values.push_back(nullptr);
    if (!g_settings_set_strv(schemas_->list, kCustomList, values.data()))
        return Status::failure("the list of custom shortcuts cannot be changed");
    // GSettings writes asynchronously; this waits until the change has been handed over, which
    // matters for a program that exits soon after.
    g_settings_sync();
    return success();
}

std::optional<KeybindingSettings::Entry> GSettingsKeybindingSettings::read(const std::string& path) {
    if (!isAvailable()) return std::nullopt;
    GSettings* s = schemas_->at(path);
    auto get = [s](const char* key) {
        gchar* v = g_settings_get_string(s, key);
        std::string out = v ? v : "";
        g_free(v);
        return out;
    };
    Entry e{get("name"), get("command"), get("binding")};
    g_object_unref(s);
    // A path that was never written still opens and gives the schema's defaults, so three empty
    // fields are taken as no entry.
    if (e.name.empty() && e.command.empty() && e.binding.empty()) return std::nullopt;
    return e;
}

Status GSettingsKeybindingSettings::write(const std::string& path, const Entry& entry) {
    if (!isAvailable()) return Status::failure("GNOME's keyboard settings are not installed");
    GSettings* s = schemas_->at(path);
    // Stops at the first field that is refused; fields set before it keep their new values even
    // though a failure is returned.
    const bool ok = g_settings_set_string(s, "name", entry.name.c_str()) &&
                    g_settings_set_string(s, "command", entry.command.c_str()) &&
                    g_settings_set_string(s, "binding", entry.binding.c_str());
    g_object_unref(s);
    g_settings_sync();
    return ok ? success() : Status::failure("the custom shortcut cannot be written");
}

Status GSettingsKeybindingSettings::reset(const std::string& path) {
    // Without the schemas there is nothing to reset, so this counts as success, unlike in write().
    if (!isAvailable()) return success();
    GSettings* s = schemas_->at(path);
    for (const char* key : {"name", "command", "binding"}) g_settings_reset(s, key);
    g_object_unref(s);
    g_settings_sync();
    return success();
}

// Collects the string and string-list values of every key in the shortcut schemas, unfiltered:
// empty strings come along, and so do the paths of the custom list, which is a key of the
// media-keys schema. The bindings of custom shortcuts are not included, as their schema is not
// among those searched.
std::vector<std::string> GSettingsKeybindingSettings::bindingsInUse() {
    std::vector<std::string> out;
    for (const char* id : kShortcutSchemas) {
        GSettingsSchema* schema = lookup(id);
        // Not every desktop has all of these schemas, and opening a missing one would abort the
        // program.
        if (!schema) continue;
        GSettings* s = g_settings_new_full(schema, nullptr, nullptr);
        gchar** keys = g_settings_schema_list_keys(schema);
        for (gchar** k = keys; k && *k; ++k) {
            GVariant* v = g_settings_get_value(s, *k);
            if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY)) {
                gsize n = 0;
                const gchar** items = g_variant_get_strv(v, &n);
                for (gsize i = 0; i < n; ++i) out.emplace_back(items[i]);
                // Only the array is freed here; its strings belong to v, which is why they are
                // copied before v is released.
                g_free(items);
            } else if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) {
                out.emplace_back(g_variant_get_string(v, nullptr));
            }
            g_variant_unref(v);
        }
        g_strfreev(keys);
        g_object_unref(s);
        g_settings_schema_unref(schema);
    }
    return out;
}

}  // namespace parlovo
