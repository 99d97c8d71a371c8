#include <gio/gio.h>

#include "platform/system_proxy.h"

namespace platform {
namespace {

// Reads a string or integer key of one GSettings schema, when that schema is installed.
struct SchemaReader {
  GSettings* settings = nullptr;
  explicit SchemaReader(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema) return;
    settings = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
  }
  ~SchemaReader() {
    if (settings) g_object_unref(settings);
  }
  std::string text(const char* key) const {
    gchar* value = g_settings_get_string(settings, key);
    std::string result = value ? value : "";
    g_free(value);
    return result;
  }
  int number(const char* key) const { return g_settings_get_int(settings, key); }
};

}  // namespace

// GNOME keeps a manual proxy as host and port per scheme; it becomes the registry's list form
// so that one rule reads both systems.
std::optional<SystemProxySetting> read_system_proxy_setting() {
  SchemaReader proxy("org.gnome.system.proxy");
  // "none" and "auto" (a configuration script) give nothing usable here.
  if (!proxy.settings || proxy.text("mode") != "manual") return std::nullopt;
  SystemProxySetting setting;
  setting.enabled = true;
  std::string list;
  for (const char* scheme : {"https", "http"}) {
    SchemaReader child((std::string("org.gnome.system.proxy.") + scheme).c_str());
    if (!child.settings) continue;
    const std::string host = child.text("host");
    const int port = child.number("port");
    if (host.empty() || port <= 0) continue;
    if (!list.empty()) list += ";";
    list += std::string(scheme) + "=" + host + ":" + std::to_string(port);
  }
  if (!list.empty()) setting.server = list;
  return setting;
}

}  // namespace platform
