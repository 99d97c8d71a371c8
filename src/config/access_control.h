#pragma once
// The per-window command grants, resolved once into a table, and the check every bridge call
// passes before a command or a service operation runs.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/permission_manifest.h"
#include "config/url_origin.h"
#include "core/result.h"

namespace config {

/// A grant as written: which windows, from which pages, may use which permissions.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  bool local = false;
  std::vector<std::string> remote_origins;  ///< origin patterns; any path, query and fragment
  std::vector<std::string> permissions;     ///< permission references, see resolve_permission
};

/// A remote origin pattern: its source text and the origin it accepts.
struct OriginPattern {
  std::string source;
  UrlOrigin origin;
};

/// One resolved entry: a context (local pages, or one remote origin) and the window labels.
struct CommandGrant {
  std::optional<OriginPattern> remote;  ///< none: pages of the application's own page scheme
  std::vector<std::string> windows;     ///< matched against the whole label, case included
};

/// Bridge key (command name or "plugin:area|operation") to its grants.
struct AccessControlTable {
  std::map<std::string, std::vector<CommandGrant>> allowed;
  std::map<std::string, std::vector<CommandGrant>> denied;
  bool checks_app_commands = true;
};

/// Where a call's page came from: the application's own page scheme, or a remote URL.
struct PageOrigin {
  bool local = false;
  std::string url;
  static PageOrigin local_page() { return {true, {}}; }
  static PageOrigin remote(std::string url) { return {false, std::move(url)}; }
};

/// The two grants: "auxiliary-windows" (57 commands, local pages) and "main-window" (18 commands
/// and the notification service, local pages and the agent server's two origins).
std::vector<Capability> app_capabilities();

/// Resolves the grants through the manifests; fails on an unknown reference or a bad pattern.
core::Result<AccessControlTable> resolve_grants(const std::vector<PermissionManifest>& manifests,
                                                const std::vector<Capability>& capabilities);

/// The application's table: its manifests and its two grants, resolved.
core::Result<AccessControlTable> build_access_table();

/// "Command {key} not allowed by ACL".
std::string acl_refusal_text(std::string_view key);

/// Ok when a grant covers the key for this window label and origin; else the refusal text.
core::Status check_call(const AccessControlTable& table, std::string_view key, std::string_view window_label,
                        const PageOrigin& origin);

}  // namespace config
