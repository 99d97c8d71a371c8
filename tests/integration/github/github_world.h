#pragma once
// The world of a GitHub test: isolated homes, a keyring of its own on a D-Bus session of its own,
// the GitHub double (tests/fixtures/github-double) reached by the real curl and the real git
// through the recording wrappers first on the search path, and helpers to script and inspect it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "platform/process.h"
#include "support/test_support.h"

namespace github_test {

/// The token the double accepts unless a test scripts another; unusual enough to find in files.
inline constexpr char kToken[] = "gho_CanaryPellmar7f3Qx9ZtL2mW8k";
inline constexpr char kLogin[] = "tester";

class GithubWorld : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Replaces the double's script (token and login are added unless given).
  void script(core::Json value);
  /// The requests the double received inside its tunnels, in order.
  std::vector<core::Json> requests() const;
  /// The requests whose method and path (without query) match.
  std::vector<core::Json> requests_to(const std::string& method, const std::string& path) const;
  /// The argument lists of every run of `program` ("curl" or "git") so far, in order.
  std::vector<std::vector<std::string>> calls(const std::string& program) const;
  /// The git runs whose arguments contain `word`.
  std::vector<std::vector<std::string>> git_calls_with(const std::string& word) const;
  /// For each git run whose arguments contain `word`, in order: the low-speed entries of its
  /// environment as the program set them ("NAME=value"; none when it set none).
  std::vector<std::vector<std::string>> git_low_speed_with(const std::string& word) const;

  /// Starts a listener on loopback that stands for any host other than GitHub's
  /// (tests/fixtures/other-host), reached directly rather than through the double; its base URL
  /// "http://127.0.0.1:{port}/".
  std::string start_other_host();
  /// The requests the other host received, in order.
  std::vector<core::Json> other_host_requests() const;

  /// A second GitHub double that plays a hostile host passing itself off as GitHub
  /// (tests/fixtures/github-double with --any-host): a proxy that answers inside its tunnels with
  /// a certificate of its own CA, a git server for any host name over plain HTTP, and (where
  /// port 443 of 127.0.0.1 can be bound) a TLS server there; it takes pushes without asking for
  /// credentials, so that whatever a client sends unasked is recorded.
  struct HostileGithub {
    std::string proxy;         ///< "http://127.0.0.1:{port}", its proxy and plain HTTP address
    bool on_port_443 = false;  ///< whether it also answers TLS on 127.0.0.1:443
    std::filesystem::path ca;  ///< its CA's certificate, which nothing trusts unless told
  };
  HostileGithub start_hostile_github();
  /// The requests the hostile double received (inside its tunnels, directly or on 443), in order.
  std::vector<core::Json> hostile_requests() const;
  /// The hostile double's bare repository of a full name, created.
  void hostile_bare(const std::string& full_name);

  /// Stores token and login as a sign-in would.
  void sign_in(const std::string& token = kToken, const std::string& login = kLogin);
  /// A stored credential entry, none when nothing is stored.
  std::optional<std::string> stored(const std::string& key) const;
  /// Stores or (with none) deletes a credential entry.
  void store(const std::string& key, const std::optional<std::string>& value);

  /// The double's bare repository of a full name (created when asked).
  std::filesystem::path bare(const std::string& full_name, bool create = false);
  /// Runs git as GitHub's account owner would from another machine: the token's header in the
  /// environment, as the program hands it over (so no command line records it).
  void git_as_owner(const std::filesystem::path& folder, const std::vector<std::string>& args);
  /// A backup repository with one commit at root/ws/name.
  std::filesystem::path workspace(const std::string& name);
  /// The agent server's workspace list naming these folders, the first the most recent.
  void list_workspaces(const std::vector<std::filesystem::path>& folders);

  /// Where a token of this test (the double's, and any scripted or stored) lies outside the
  /// credential store: any file under the test's folder (homes, workspaces, logs, keyring,
  /// temporary folder, recorded command lines; GitHub's side, the double's script and request
  /// records, left out) or any driver output, in any form a leak takes. Every test ends with it.
  std::vector<std::string> token_leaks() const;

  test_support::TempDir root_;
  std::filesystem::path double_dir_;

 private:
  std::vector<std::string> tokens_{kToken};
  std::unique_ptr<platform::ChildProcess> keyring_;
  std::unique_ptr<platform::ChildProcess> double_;
  std::unique_ptr<platform::ChildProcess> other_host_;
  std::unique_ptr<platform::ChildProcess> hostile_;
};

}  // namespace github_test
