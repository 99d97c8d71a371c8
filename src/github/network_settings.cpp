#include "github/network_settings.h"

#include <array>
#include <string_view>
#include <vector>

#include "backup/git_runner.h"
#include "core/text.h"

namespace github {
namespace {

/// The http settings that send the connection elsewhere or trust another certificate: git's
/// lower-case name of each and the name the user reads in git's documentation.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kWhereSettings = {{
    {"proxy", "http.proxy"},
    {"sslverify", "http.sslVerify"},
    {"sslcainfo", "http.sslCAInfo"},
    {"sslcapath", "http.sslCAPath"},
    {"curloptresolve", "http.curloptResolve"},
}};

/// A setting that every probing run gives itself, so that git always has something to answer
/// (it fails without a word when nothing matches).
constexpr std::string_view kProbe = "pellmarprobe";

/// The keys of git's "config -z" records ("key\nvalue\0", or "key\0" for a key without a value).
std::vector<std::string> record_keys(const std::string& output) {
  std::vector<std::string> keys;
  std::size_t start = 0;
  for (std::size_t end = output.find('\0'); end != std::string::npos; end = output.find('\0', start)) {
    const std::string_view record = std::string_view(output).substr(start, end - start);
    keys.emplace_back(record.substr(0, record.find('\n')));
    start = end + 1;
  }
  return keys;
}

bool contains(const std::vector<std::string>& keys, std::string_view key) {
  for (const auto& k : keys) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace

core::Status check_network_settings_kept(const std::string& folder, const std::string& url, RemoteUse use) {
  const backup::GitEnvironment repository_only = repository_configuration_only();
  // git's own matching of http.<url>.* keys against the URL, as it does for the run itself.
  const auto http = backup::run_git(
      folder,
      {"-c", "http." + url + "." + std::string(kProbe) + "=1", "config", "-z", "--get-urlmatch", "http", url},
      repository_only);
  if (!http.ok()) return http.failure();
  // A push or fetch to the URL takes the proxy of a remote of that name before http.proxy.
  const auto remotes = backup::run_git(
      folder,
      {"-c", "remote." + std::string(kProbe) + ".proxy=", "config", "-z", "--get-regexp", "^remote\\..*\\.proxy$"},
      repository_only);
  if (!remotes.ok()) return remotes.failure();

  const auto http_keys = record_keys(http.value());
  std::vector<std::string> named;
  for (const auto& [key, name] : kWhereSettings) {
    if (contains(http_keys, "http." + std::string(key))) named.emplace_back(name);
  }
  const std::string remote_proxy = "remote." + url + ".proxy";
  if (contains(record_keys(remotes.value()), remote_proxy)) named.push_back(remote_proxy);
  if (named.empty()) return core::ok_status();

  std::string names;
  for (const auto& name : named) names += (names.empty() ? "" : "、") + name;
  return core::fail("此工作区的 Git 配置（" + names + "）会改变 Git 连往 " + url +
                    " 的去向或对它的信任：为免代码与 GitHub Token 发往别处，" + (use == RemoteUse::Push ? "未推送" : "未拉取") +
                    "。请检查该仓库的 .git/config");
}

}  // namespace github
