#include "platform/gtk_color_scheme.h"

#include <cstring>

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace flipledger::platform {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kAppearance = "org.freedesktop.appearance";
constexpr const char* kColorScheme = "color-scheme";
constexpr guint32 kPortalPrefersDark = 1;
constexpr int kPortalTimeoutMs = 2000;

// GTK's own dark preference as the user's GTK settings gave it at start; the desktop's setting
// adds to it and never turns it off.
gboolean gtk_prefers_dark = FALSE;

// WebKitGTK takes the page's prefers-color-scheme from this GTK setting (and from a dark theme).
void prefer_dark(bool dark) {
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-application-prefer-dark-theme", (dark || gtk_prefers_dark) ? TRUE : FALSE, nullptr);
}

// The portal wraps the value in one or two variants depending on its version.
void apply_portal_value(GVariant* value) {
  GVariant* inner = g_variant_ref(value);
  for (int depth = 0; depth < 3 && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT); ++depth) {
    GVariant* next = g_variant_get_variant(inner);
    g_variant_unref(inner);
    inner = next;
  }
  if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) prefer_dark(g_variant_get_uint32(inner) == kPortalPrefersDark);
  g_variant_unref(inner);
}

void on_gnome_setting(GSettings* settings, const char*, gpointer) {
  gchar* scheme = g_settings_get_string(settings, kColorScheme);
  prefer_dark(std::strcmp(scheme, "prefer-dark") == 0);
  g_free(scheme);
}

// Without a portal, GNOME's own setting, when its schema is installed (looking it up first
// keeps GSettings from aborting on a missing schema).
void follow_gnome_setting() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return;
  const bool has_key = g_settings_schema_has_key(schema, kColorScheme);
  g_settings_schema_unref(schema);
  if (!has_key) return;
  GSettings* settings = g_settings_new("org.gnome.desktop.interface");  // kept for the program's life
  g_signal_connect(settings, "changed::color-scheme", G_CALLBACK(on_gnome_setting), nullptr);
  on_gnome_setting(settings, kColorScheme, nullptr);
}

void on_portal_change(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                      gpointer) {
  const char* name_space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  if (std::strcmp(name_space, kAppearance) == 0 && std::strcmp(key, kColorScheme) == 0) apply_portal_value(value);
  g_variant_unref(value);
}

void on_portal_read(GObject* source, GAsyncResult* result, gpointer) {
  auto* bus = G_DBUS_CONNECTION(source);
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(bus, result, &error);
  if (!reply) {
    g_error_free(error);
    g_object_unref(bus);
    follow_gnome_setting();
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  apply_portal_value(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  // The connection stays referenced by the subscription for the program's life.
  g_dbus_connection_signal_subscribe(bus, kPortalName, kSettings, "SettingChanged", kPortalPath, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_portal_change, nullptr, nullptr);
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (!bus) {
    g_error_free(error);
    follow_gnome_setting();
    return;
  }
  g_dbus_connection_call(bus, kPortalName, kPortalPath, kSettings, "Read", g_variant_new("(ss)", kAppearance, kColorScheme),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, on_portal_read,
                         nullptr);
}

}  // namespace

void follow_desktop_color_scheme() {
  const char* theme = g_getenv("GTK_THEME");
  if (theme && *theme) return;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-application-prefer-dark-theme", &gtk_prefers_dark, nullptr);
  // Without a bus address or the usual socket, GIO would start a bus of its own for the display.
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  gchar* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
  const bool has_bus = (address && *address) || g_file_test(socket, G_FILE_TEST_EXISTS);
  g_free(socket);
  if (!has_bus) {
    follow_gnome_setting();
    return;
  }
  // Asked without waiting, so a slow or missing session bus never delays the window; a page
  // already drawn follows the answer when it comes.
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
}

}  // namespace flipledger::platform
