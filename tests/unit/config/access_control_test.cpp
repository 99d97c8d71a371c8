#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "config/access_control.h"
#include "config/permission_manifest.h"

namespace {

using config::PageOrigin;

const std::set<std::string> kMainWindowCommands = {
    "backup_file_pair_diff", "backup_github_delete_repo", "backup_github_delete_repo_name",
    "backup_github_link",    "backup_github_links",       "backup_github_open",
    "backup_github_status",  "backup_github_sync",        "backup_github_workspace_setup",
    "backup_update",         "notify_full",               "open_account",
    "open_backup",           "open_folder",               "search_provider_get",
    "search_provider_set",   "toast_close",               "toast_take_payload",
};
const std::set<std::string> kMainOnly = {"backup_github_delete_repo", "backup_github_delete_repo_name",
                                         "backup_github_link", "backup_github_links"};
const std::set<std::string> kAuxiliaryLabels = {"account", "backup", "diff", "quicksay", "toast"};

const config::AccessControlTable& table() {
  static const config::AccessControlTable resolved = config::build_access_table().value();
  return resolved;
}

struct OriginCase {
  const char* label;
  PageOrigin origin;
  bool main_remote;  // one of the two origins the main window's grant names
};

const std::vector<OriginCase> kOrigins = {
    {"local", PageOrigin::local_page(), false},
    {"loopback_with_path_query_fragment", PageOrigin::remote("http://127.0.0.1:3080/x?y#z"), true},
    {"localhost_bare", PageOrigin::remote("http://localhost:3080"), true},
    {"https", PageOrigin::remote("https://127.0.0.1:3080/"), false},
    {"other_port", PageOrigin::remote("http://127.0.0.1:3081/"), false},
    {"ipv6_loopback", PageOrigin::remote("http://[::1]:3080/"), false},
    {"all_zero", PageOrigin::remote("http://0.0.0.0:3080/"), false},
};

const std::vector<std::string> kLabels = {"main", "account", "backup", "diff", "quicksay", "toast", "Main"};

bool expected_allowed(const std::string& command, const std::string& label, const OriginCase& origin) {
  if (label == "main") return (origin.origin.local || origin.main_remote) && kMainWindowCommands.count(command);
  if (kAuxiliaryLabels.count(label)) return origin.origin.local && !kMainOnly.count(command);
  return false;
}

TEST(AccessControlTest, EveryCommandForEveryWindowAndOrigin) {
  ASSERT_EQ(config::app_command_names().size(), 61u);
  for (auto name : config::app_command_names()) {
    const std::string command(name);
    for (const auto& label : kLabels) {
      for (const auto& origin : kOrigins) {
        const auto result = config::check_call(table(), command, label, origin.origin);
        const bool expected = expected_allowed(command, label, origin);
        EXPECT_EQ(result.ok(), expected) << command << " / " << label << " / " << origin.label;
        if (!result.ok()) {
          EXPECT_EQ(result.error(), "Command " + command + " not allowed by ACL");
        }
      }
    }
  }
}

TEST(AccessControlTest, GrantSizes) {
  int auxiliary = 0, main = 0;
  for (auto name : config::app_command_names()) {
    auxiliary += config::check_call(table(), name, "backup", PageOrigin::local_page()).ok();
    main += config::check_call(table(), name, "main", PageOrigin::local_page()).ok();
  }
  EXPECT_EQ(auxiliary, 57);
  EXPECT_EQ(main, 18);
}

TEST(AccessControlTest, ServiceOperations) {
  // The notification operations that the bridge answers; the manifest's other thirteen are
  // granted to no window, so a page meets a refusal instead of a missing operation.
  const std::vector<std::string> notification_operations = {
      "plugin:notification|notify", "plugin:notification|is_permission_granted",
      "plugin:notification|request_permission"};
  for (const std::string operation :
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active", "get_pending",
        "list_channels", "permission_state", "register_action_types", "register_listener", "remove_active", "show"}) {
    const std::string key = "plugin:notification|" + operation;
    for (const auto& label : kLabels) {
      for (const auto& origin : {PageOrigin::local_page(), PageOrigin::remote("http://127.0.0.1:3080/")}) {
        const auto refused = config::check_call(table(), key, label, origin);
        ASSERT_FALSE(refused.ok()) << key << " / " << label;
        EXPECT_EQ(refused.error(), "Command " + key + " not allowed by ACL");
      }
    }
  }
  for (const auto& key : notification_operations) {
    EXPECT_TRUE(config::check_call(table(), key, "main", PageOrigin::local_page()).ok()) << key;
    EXPECT_TRUE(config::check_call(table(), key, "main", PageOrigin::remote("http://localhost:3080/a")).ok()) << key;
    EXPECT_FALSE(config::check_call(table(), key, "main", PageOrigin::remote("http://127.0.0.1:3081/")).ok()) << key;
    for (const auto& label : kAuxiliaryLabels) {
      const auto refused = config::check_call(table(), key, label, PageOrigin::local_page());
      ASSERT_FALSE(refused.ok()) << key << " / " << label;
      EXPECT_EQ(refused.error(), "Command " + key + " not allowed by ACL");
    }
  }
  for (const std::string key : {"plugin:event|listen", "plugin:event|unlisten"}) {
    for (const auto& label : kAuxiliaryLabels) {
      EXPECT_TRUE(config::check_call(table(), key, label, PageOrigin::local_page()).ok()) << key << label;
      EXPECT_FALSE(config::check_call(table(), key, label, PageOrigin::remote("http://127.0.0.1:3080/")).ok());
    }
    EXPECT_TRUE(config::check_call(table(), key, "main", PageOrigin::remote("http://127.0.0.1:3080/")).ok());
    EXPECT_FALSE(config::check_call(table(), key, "Main", PageOrigin::local_page()).ok());
  }
}

TEST(AccessControlTest, NamesOutsideTheTableAreRefusedLikeUngrantedOnes) {
  for (const std::string key : {"backup_format_disk", "Backup_commit", "backup_commit ", "", "plugin:window|close",
                                "plugin:notification|", "plugin:event|listen "}) {
    for (const auto& label : kLabels) {
      const auto refused = config::check_call(table(), key, label, PageOrigin::local_page());
      ASSERT_FALSE(refused.ok()) << key << " / " << label;
      EXPECT_EQ(refused.error(), "Command " + key + " not allowed by ACL");
    }
  }
  EXPECT_FALSE(config::check_call(table(), "backup_restore", "toast1", PageOrigin::local_page()).ok());
}

// Origins are read as URLs: only http on 127.0.0.1 or localhost at port 3080 pass, however written.
TEST(AccessControlTest, RemoteOriginsFollowUrlParsing) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:3080/", true},
      {"http://localhost:3080/chat/1?tab=2#end", true},
      {"HTTP://LOCALHOST:3080/", true},
      {"http://127.0.0.1:03080/", true},
      {"http://user:pw@127.0.0.1:3080/", true},
      {"http://127.1:3080/", true},
      {"http://0x7f.0.0.1:3080/", true},
      {"http://127.0.0.1:3080", true},
      {"http://127.0.0.1:3080@evil.com/", false},
      {"http://evil.com#@127.0.0.1:3080/", false},
      {"http://evil.com\\@127.0.0.1:3080/", false},
      {"http://127.0.0.1:3080.evil.com/", false},
      {"http://127.0.0.1.evil.com:3080/", false},
      {"http://localhost.:3080/", false},
      {"http://127.0.0.1/", false},
      {"http://127.0.0.1:80/", false},
      {"http://127.0.0.2:3080/", false},
      {"ws://127.0.0.1:3080/", false},
      {"file:///127.0.0.1:3080/", false},
      {"http://127.0.0.1:3080 /", false},
      {"http://127.0.0.1:3080:3080/", false},
      {"http://127.0.0.1:99999/", false},
      {"http:///", false},
      {"127.0.0.1:3080", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(config::check_call(table(), "open_account", "main", PageOrigin::remote(c.url)).ok(), c.allowed) << c.url;
  }
}

TEST(PermissionManifestTest, AppManifestHasAPairPerCommandAndNoSet) {
  const auto manifests = config::build_manifests();
  ASSERT_FALSE(manifests.empty());
  const auto& app = manifests.front();
  EXPECT_FALSE(app.default_set.has_value());
  EXPECT_EQ(app.permissions.size(), 122u);
  for (auto name : config::app_command_names()) {
    const std::string command(name);
    std::string kebab = command;
    std::replace(kebab.begin(), kebab.end(), '_', '-');
    const auto allow = app.permissions.find("allow-" + kebab);
    const auto deny = app.permissions.find("deny-" + kebab);
    ASSERT_NE(allow, app.permissions.end()) << command;
    ASSERT_NE(deny, app.permissions.end()) << command;
    EXPECT_EQ(allow->second.commands_allow, std::vector<std::string>{command});
    EXPECT_TRUE(allow->second.commands_deny.empty());
    EXPECT_EQ(deny->second.commands_deny, std::vector<std::string>{command});
    EXPECT_TRUE(deny->second.commands_allow.empty());
  }
  EXPECT_EQ(config::permission_id("allow-", "xiaoai_turnend_set"), "allow-xiaoai-turnend-set");
}

TEST(PermissionManifestTest, ResolvesReferencesAndRejectsUnknownOnes) {
  const auto manifests = config::build_manifests();
  EXPECT_EQ(config::resolve_permission(manifests, "allow-open-url").value(), std::vector<std::string>{"open_url"});
  EXPECT_TRUE(config::resolve_permission(manifests, "deny-open-url").value().empty());
  const auto events = config::resolve_permission(manifests, "event:default").value();
  EXPECT_NE(std::find(events.begin(), events.end(), "plugin:event|listen"), events.end());
  EXPECT_EQ(events.size(), 4u);
  EXPECT_EQ(config::resolve_permission(manifests, "notification:default").value(),
            (std::vector<std::string>{"plugin:notification|is_permission_granted", "plugin:notification|notify",
                                      "plugin:notification|request_permission"}));
  // The manifest still names every operation of the area, each with its pair.
  const auto notification = std::find_if(manifests.begin(), manifests.end(),
                                         [](const auto& manifest) { return manifest.key == "notification"; });
  ASSERT_NE(notification, manifests.end());
  EXPECT_EQ(notification->permissions.size(), 32u);
  EXPECT_EQ(notification->permissions.count("deny-get-pending"), 1u);
  for (const char* bad : {"allow-open_url", "allow-nothing", "window:default", "event:allow-fly", "app:default"}) {
    EXPECT_FALSE(config::resolve_permission(manifests, bad).ok()) << bad;
  }
  // A grant naming an unknown permission or a malformed origin pattern does not resolve.
  EXPECT_FALSE(config::resolve_grants(manifests, {{"x", {"main"}, true, {}, {"allow-fly"}}}).ok());
  EXPECT_FALSE(config::resolve_grants(manifests, {{"x", {"main"}, false, {"http//nohost"}, {"allow-open-url"}}}).ok());
}

}  // namespace
