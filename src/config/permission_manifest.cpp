/*
 * Builds the table of rights to call bridge operations and turns a textual reference into the
 * operation keys it allows. build_manifests() pairs every application command and service
 * operation with its allow- and deny- permission. resolve_permission() then picks a manifest out
 * of such a list and hands the identifier to resolve_in(), which expands default sets recursively
 * and passes the first failure back up. The only state held here is constant: the command array
 * and the area list, so the manifests belong to the caller.
 */
#include "config/permission_manifest.h"

#include <algorithm>
#include <array>

namespace config {
namespace {

// is_app_command() searches this array by halves, so a new name must go in at its place in byte
// order ("_" sorts before the lower-case letters). The size must change with it: a larger size
// than the list would leave empty names at the end and break the order.
constexpr std::array<std::string_view, 61> kAppCommands = {
    "backup_commit",
    "backup_commit_files",
    "backup_commit_selected",
    "backup_diff_payload",
    "backup_file_diff",
    "backup_file_pair_diff",
    "backup_github_clientid_get",
    "backup_github_clientid_set",
    "backup_github_connect",
    "backup_github_create_repo",
    "backup_github_delete_repo",
    "backup_github_delete_repo_name",
    "backup_github_device_poll",
    "backup_github_device_start",
    "backup_github_disconnect",
    "backup_github_link",
    "backup_github_links",
    "backup_github_open",
    "backup_github_orgs",
    "backup_github_set_default_target",
    "backup_github_status",
    "backup_github_sync",
    "backup_github_workspace_setup",
    "backup_init",
    "backup_log",
    "backup_overview",
    "backup_pending",
    "backup_range_file_diff",
    "backup_range_files",
    "backup_restore",
    "backup_take_diff_payload",
    "backup_take_selection",
    "backup_update",
    "chatgpt_login",
    "chatgpt_logout",
    "chatgpt_status",
    "codex_login",
    "codex_logout",
    "codex_status",
    "notify_full",
    "open_account",
    "open_backup",
    "open_file_diff",
    "open_folder",
    "open_quick_say",
    "open_url",
    "search_provider_get",
    "search_provider_set",
    "toast_close",
    "toast_take_payload",
    "xiaoai_import_token",
    "xiaoai_login_start",
    "xiaoai_logout",
    "xiaoai_otp_submit",
    "xiaoai_pacing_get",
    "xiaoai_pacing_set",
    "xiaoai_say",
    "xiaoai_status",
    "xiaoai_stop",
    "xiaoai_turnend_get",
    "xiaoai_turnend_set",
};

// The service areas that the page bridge offers: every operation the area's manifest names,
// and those of its default set (the grants name only default sets).
struct ServiceArea {
  std::string_view key;
  std::vector<std::string_view> operations;
  // Each name here must also stand in `operations`, because only those get a permission that the
  // default set can refer to.
  std::vector<std::string_view> defaults;
};

// Built on the first call and kept for the life of the program; the views in it refer to string
// literals, so they stay valid as well.
const std::vector<ServiceArea>& service_areas() {
  static const std::vector<ServiceArea> areas = {
      {"event", {"emit", "emit_to", "listen", "unlisten"}, {"emit", "emit_to", "listen", "unlisten"}},
      // The desktop's notification service shows notifications and nothing more (no lists of
      // pending or shown ones, no channels): the default set holds only the three operations the
      // bridge answers, so the other thirteen meet the grant check's refusal instead of a
      // missing operation.
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
        "is_permission_granted", "list_channels", "notify", "permission_state", "register_action_types",
        "register_listener", "remove_active", "request_permission", "show"},
       {"is_permission_granted", "notify", "request_permission"}},
  };
  return areas;
}

// Adds the allow-/deny- pair of one operation; `bridge_key` is what the pair allows or denies.
void add_pair(PermissionManifest& manifest, std::string_view operation, const std::string& bridge_key) {
  // The map key and the permission's own identifier are the same text. For "emit_to" in the area
  // "event" the pair is "allow-emit-to" and "deny-emit-to", both carrying "plugin:event|emit_to".
  const std::string allow = permission_id("allow-", operation);
  const std::string deny = permission_id("deny-", operation);
  manifest.permissions[allow] = Permission{allow, {bridge_key}, {}};
  manifest.permissions[deny] = Permission{deny, {}, {bridge_key}};
}

// The result points into `manifests`, so it holds only while that vector is neither changed nor
// destroyed; null when no key matches.
const PermissionManifest* find_manifest(const std::vector<PermissionManifest>& manifests, std::string_view key) {
  for (const auto& manifest : manifests) {
    if (manifest.key == key) return &manifest;
  }
  return nullptr;
}

// Keeps the order of first appearance and drops repeats, so an operation that several members of a
// set allow is listed once.
void append_unique(std::vector<std::string>& to, const std::vector<std::string>& from) {
  for (const auto& item : from) {
    if (std::find(to.begin(), to.end(), item) == to.end()) to.push_back(item);
  }
}

// Expands one identifier inside `manifest`; the whole list is passed along because a set's member
// may point into another manifest. One member that cannot be resolved fails the entire set rather
// than shortening it.
core::Result<std::vector<std::string>> resolve_in(const std::vector<PermissionManifest>& manifests,
                                                  const PermissionManifest& manifest, std::string_view identifier,
                                                  int depth) {
  // Ends the recursion when default sets refer to themselves or to each other in a circle: the
  // caller starts at 0, and the ninth nested step fails.
  if (depth > 8) return core::fail("permission sets nest too deep at " + std::string(identifier));
  if (identifier == "default") {
    if (!manifest.default_set) return core::fail("no default set in " + manifest.key);
    std::vector<std::string> allowed;
    for (const auto& member : manifest.default_set->members) {
      core::Result<std::vector<std::string>> part = std::vector<std::string>{};
      const auto colon = member.find(':');
      // A member without a colon is looked up in this same manifest; "event:default" instead
      // continues in the manifest "event" with the identifier "default".
      if (colon == std::string::npos) {
        part = resolve_in(manifests, manifest, member, depth + 1);
      } else {
        const PermissionManifest* other = find_manifest(manifests, std::string_view(member).substr(0, colon));
        if (!other) return core::fail("unknown permission " + member);
        part = resolve_in(manifests, *other, std::string_view(member).substr(colon + 1), depth + 1);
      }
      if (!part.ok()) return part.failure();
      append_unique(allowed, part.value());
    }
    return allowed;
  }
  auto found = manifest.permissions.find(std::string(identifier));
  if (found == manifest.permissions.end()) {
    return core::fail("unknown permission " + manifest.key + ":" + std::string(identifier));
  }
  // A deny- permission exists but allows nothing, so it resolves to an empty list and not to a
  // failure.
  return found->second.commands_allow;
}

}  // namespace

std::span<const std::string_view> app_command_names() { return kAppCommands; }

bool is_app_command(std::string_view name) {
  return std::binary_search(kAppCommands.begin(), kAppCommands.end(), name);
}

// The identifier cannot be turned back into the operation name, since "_" and "-" both end up as
// "-"; that is why each permission stores its bridge key.
std::string permission_id(std::string_view prefix, std::string_view operation) {
  std::string id(prefix);
  for (char c : operation) id += c == '_' ? '-' : c;
  return id;
}

std::string service_operation_key(std::string_view area, std::string_view operation) {
  std::string key = "plugin:";
  key.append(area);
  key += '|';
  key.append(operation);
  return key;
}

std::vector<PermissionManifest> build_manifests() {
  std::vector<PermissionManifest> manifests;
  PermissionManifest app;
  app.key = kAppManifestKey;
  // Application commands use their bare name as the bridge key, without the "plugin:" form of the
  // service operations.
  for (auto name : kAppCommands) add_pair(app, name, std::string(name));
  manifests.push_back(std::move(app));

  for (const auto& area : service_areas()) {
    PermissionManifest manifest;
    manifest.key = std::string(area.key);
    PermissionSet defaults{"default", "", {}};
    for (auto operation : area.operations) add_pair(manifest, operation, service_operation_key(area.key, operation));
    for (auto operation : area.defaults) defaults.members.push_back(permission_id("allow-", operation));
    manifest.default_set = std::move(defaults);
    manifests.push_back(std::move(manifest));
  }
  return manifests;
}

core::Result<std::vector<std::string>> resolve_permission(const std::vector<PermissionManifest>& manifests,
                                                          std::string_view reference) {
  // "event:allow-emit" gives the area "event" and the identifier "allow-emit", hence the key
  // "plugin:event|emit". Without a colon the area is the application's, which has no default set,
  // so a bare "default" fails.
  const auto colon = reference.find(':');
  const std::string_view area = colon == std::string_view::npos ? std::string_view(kAppManifestKey)
                                                                 : reference.substr(0, colon);
  const std::string_view identifier = colon == std::string_view::npos ? reference : reference.substr(colon + 1);
  const PermissionManifest* manifest = find_manifest(manifests, area);
  if (!manifest) return core::fail("unknown permission " + std::string(reference));
  return resolve_in(manifests, *manifest, identifier, 0);
}

}  // namespace config
