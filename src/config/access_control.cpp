/*
 * Turns the compiled-in window grants into a table and answers from it whether a call may run.
 * app_capabilities lists who may use what, and resolve_grants expands each permission reference
 * into bridge keys and files the grants under them. check_call then looks a key up and compares
 * window label and page origin with each grant found there. The table is only read after it is
 * built, so a check depends on nothing but its arguments.
 */
#include "config/access_control.h"

#include <algorithm>
#include <array>

namespace config {
namespace {

// Kept out of the auxiliary windows by app_capabilities. The main window gets its permissions from
// kMainWindowCommands alone, so a name listed only here is granted to no window.
constexpr std::array<std::string_view, 4> kMainOnly = {
    "backup_github_delete_repo",
    "backup_github_delete_repo_name",
    "backup_github_link",
    "backup_github_links",
};

// Each name becomes an "allow-" permission reference; one that no manifest knows makes
// resolve_grants fail, and with it the whole table.
constexpr std::array<std::string_view, 18> kMainWindowCommands = {
    "backup_file_pair_diff",
    "backup_github_delete_repo",
    "backup_github_delete_repo_name",
    "backup_github_link",
    "backup_github_links",
    "backup_github_open",
    "backup_github_status",
    "backup_github_sync",
    "backup_github_workspace_setup",
    "backup_update",
    "notify_full",
    "open_account",
    "open_backup",
    "open_folder",
    "search_provider_get",
    "search_provider_set",
    "toast_close",
    "toast_take_payload",
};

bool grant_matches(const CommandGrant& grant, std::string_view window_label, const PageOrigin& origin,
                   const std::optional<UrlOrigin>& call_origin) {
  // A grant covers either local pages or one remote origin, never both. A remote call whose URL
  // gave no origin fails here, before the comparison would read an empty optional.
  if (grant.remote) {
    if (origin.local || !call_origin || !(*call_origin == grant.remote->origin)) return false;
  } else if (!origin.local) {
    return false;
  }
  // An empty window list matches no window.
  return std::find(grant.windows.begin(), grant.windows.end(), window_label) != grant.windows.end();
}

bool any_grant_matches(const std::vector<CommandGrant>& grants, std::string_view window_label,
                       const PageOrigin& origin, const std::optional<UrlOrigin>& call_origin) {
  return std::any_of(grants.begin(), grants.end(), [&](const CommandGrant& grant) {
    return grant_matches(grant, window_label, origin, call_origin);
  });
}

}  // namespace

std::vector<Capability> app_capabilities() {
  Capability auxiliary{"auxiliary-windows", {"account", "backup", "diff", "quicksay", "toast"}, true, {}, {}};
  auxiliary.permissions.push_back("event:default");
  // Auxiliary windows get every application command not held back, so a new command reaches them
  // by default unless it is added to kMainOnly.
  for (auto name : app_command_names()) {
    if (std::find(kMainOnly.begin(), kMainOnly.end(), name) == kMainOnly.end()) {
      auxiliary.permissions.push_back(permission_id("allow-", name));
    }
  }
  Capability main{"main-window", {"main"}, true, {"http://127.0.0.1:3080", "http://localhost:3080"}, {}};
  main.permissions.push_back("event:default");
  main.permissions.push_back("notification:default");
  for (auto name : kMainWindowCommands) main.permissions.push_back(permission_id("allow-", name));
  return {auxiliary, main};
}

core::Result<AccessControlTable> resolve_grants(const std::vector<PermissionManifest>& manifests,
                                                const std::vector<Capability>& capabilities) {
  AccessControlTable table;
  for (const auto& capability : capabilities) {
    std::vector<CommandGrant> entries;
    // One entry per context: "main-window" is local and has two remote origins, so each of its
    // keys receives three grants.
    if (capability.local) entries.push_back(CommandGrant{std::nullopt, capability.windows});
    for (const auto& source : capability.remote_origins) {
      auto origin = parse_url_origin(source);
      if (!origin.ok()) return core::fail("invalid origin pattern " + source + ": " + origin.error());
      entries.push_back(CommandGrant{OriginPattern{source, origin.value()}, capability.windows});
    }
    for (const auto& reference : capability.permissions) {
      auto keys = resolve_permission(manifests, reference);
      if (!keys.ok()) return keys.failure();
      for (const auto& key : keys.value()) {
        auto& list = table.allowed[key];
        // Appended, not assigned, because several capabilities, or several permissions of one, can
        // lead to the same key; assigning would drop the earlier grants.
        list.insert(list.end(), entries.begin(), entries.end());
      }
    }
  }
  return table;
}

core::Result<AccessControlTable> build_access_table() { return resolve_grants(build_manifests(), app_capabilities()); }

std::string acl_refusal_text(std::string_view key) {
  std::string text = "Command ";
  text.append(key);
  text += " not allowed by ACL";
  return text;
}

core::Status check_call(const AccessControlTable& table, std::string_view key, std::string_view window_label,
                        const PageOrigin& origin) {
  // The maps compare std::string keys, so the lookup needs an owned string rather than the view.
  const std::string key_text(key);
  std::optional<UrlOrigin> call_origin;
  if (!origin.local) {
    // A URL that does not parse has no origin, so no remote grant can match it.
    auto parsed = parse_url_origin(origin.url);
    if (parsed.ok()) call_origin = std::move(parsed.value());
  }
  // Denials are looked at first, so a matching one wins over any allowance for the same key.
  if (auto denied = table.denied.find(key_text);
      denied != table.denied.end() && any_grant_matches(denied->second, window_label, origin, call_origin)) {
    return core::fail(acl_refusal_text(key));
  }
  auto allowed = table.allowed.find(key_text);
  // Refusal is the default: an unknown key and a known key without a matching grant give the same
  // text.
  if (allowed == table.allowed.end() || !any_grant_matches(allowed->second, window_label, origin, call_origin)) {
    return core::fail(acl_refusal_text(key));
  }
  return core::ok_status();
}

}  // namespace config
