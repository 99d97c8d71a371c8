#pragma once
// Shared pieces of the accounts integration tests: an installation folder holding the
// stand-in Codex app-server with its scenario, and small local TCP servers.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "accounts/codex_account.h"
#include "core/json.h"
#include "core/result.h"
#include "support/test_support.h"

namespace accounts_test {

/// "OK:" and the value, or "ERR:" and the error text: one comparable text for a table's case.
inline std::string answer(const core::Result<std::string>& result) {
  return result.ok() ? "OK:" + *result : "ERR:" + result.error();
}

/// A temporary installation whose Codex launcher is the stand-in, run by `scenario`.
class CodexInstall {
 public:
  explicit CodexInstall(const core::Json& scenario = core::Json::object());
  /// Writes a new scenario (the log file stays the same).
  void set_scenario(core::Json scenario);
  std::string dir() const { return (root_ / "kel-dir").string(); }
  /// The lines that the stand-in received so far, parsed.
  std::vector<core::Json> received() const;
  /// The {argv, cwd, pid, env} that the stand-in recorded at its start.
  core::Json start_record() const;
  /// A setup for the account operations on this installation, with short waits where given.
  accounts::CodexAccountSetup setup() const;
  /// The links opened and the lines printed through setup().
  std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<std::vector<std::string>> printed = std::make_shared<std::vector<std::string>>();

 private:
  test_support::TempDir root_;
  std::unique_ptr<test_support::ScopedEnv> scenario_env_;
};

/// Waits until `done` holds, up to `limit`; whether it did.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

/// Whether the process has ended (it is gone or only a zombie waiting to be collected).
bool process_ended(int pid);

/// Ends the process (SIGKILL) unless it has ended already; nothing for a pid of 0 or less.
void end_process(int pid);

/// Runs `call` on a thread of its own and waits up to `limit` for it: a call that does not
/// answer fails the test instead of hanging it, and `unstick` then ends whatever holds it.
core::Result<std::string> answer_within(std::chrono::milliseconds limit, std::function<core::Result<std::string>()> call,
                                        const std::function<void()>& unstick);

/// The threads of this process (its open descriptors: test_support::own_handle_count).
std::size_t own_thread_count();

/// A TCP server on 127.0.0.1 at a free port: for each accepted connection it runs `serve` with
/// the connected socket on a thread of its own. Closed (and its threads joined) at the end.
class LocalServer {
 public:
  explicit LocalServer(std::function<void(int socket)> serve);
  ~LocalServer();
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};

/// Reads from the socket until the request's blank line (or the peer's end); the bytes read.
std::string read_request(int socket);

/// Writes all bytes to the socket.
void send_all(int socket, const std::string& bytes);

/// A free TCP port on 127.0.0.1 (bound once and released).
std::uint16_t free_port();

}  // namespace accounts_test
