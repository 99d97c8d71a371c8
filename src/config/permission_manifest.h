#pragma once
// Named rights to call one bridge operation: an allow-/deny- pair per operation, grouped into
// manifests (the application's commands, and the bridge's own service areas).

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace config {

/// The application's 61 command names, in ascending byte order.
std::span<const std::string_view> app_command_names();

/// True when `name` is one of the application's 61 commands (exact bytes).
bool is_app_command(std::string_view name);

/// `prefix` ("allow-" or "deny-") and the operation name with every "_" written "-".
std::string permission_id(std::string_view prefix, std::string_view operation);

/// One permission: the operations it allows and the ones it denies.
struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
};

/// A named group; a member is a permission of the same manifest or "manifest:set" of another.
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;
};

/// The permissions of one area, keyed by identifier in ascending byte order.
struct PermissionManifest {
  std::string key;
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
};

/// The key of the application's own manifest; bare references name its permissions.
inline constexpr char kAppManifestKey[] = "app";

/// The bridge key of a service operation: "plugin:" + area + "|" + operation.
std::string service_operation_key(std::string_view area, std::string_view operation);

/// The application's manifest first, then the service areas the bridge offers ("event",
/// "notification"), each with the pair of every operation and a default set of the allow-
/// permissions of the operations the bridge answers (all four events; notify and the two
/// permission questions of the notifications).
std::vector<PermissionManifest> build_manifests();

/// The bridge keys that a reference allows: a bare identifier is an application permission;
/// "area:identifier" a service permission, "area:default" that area's default set.
/// Fails with a text naming the reference when it names nothing.
core::Result<std::vector<std::string>> resolve_permission(const std::vector<PermissionManifest>& manifests,
                                                          std::string_view reference);

}  // namespace config
