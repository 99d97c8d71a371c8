#pragma once
// The client of the Codex app-server: one node child per account operation, spoken to in JSON
// lines over its standard input and output, with a reader thread that routes what it sends.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "accounts/app_server_protocol.h"
#include "core/json.h"
#include "core/result.h"
#include "platform/process.h"

namespace accounts {

/// The launcher inside the agent server's installation, relative to it.
inline constexpr char kCodexLauncherRelative[] =
    "packages/subagent/subagent-codex/node_modules/@openai/codex/bin/codex.js";

/// How an app-server child is started.
struct AppServerSetup {
  std::string install_dir;                               ///< the agent server's installation
  std::chrono::milliseconds initialize_timeout{30'000};  ///< for the opening "initialize"
  /// Adds the outbound proxy variables to the child (the shell's detection when empty).
  std::function<void(platform::ProcessSpec&)> add_proxy_env;
  /// The methods of the notifications that the operation takes; all others are dropped as they
  /// come, so that a child that sends them without pause cannot fill the memory.
  std::vector<std::string> kept_notifications;
};

/// The most notifications kept at once; further ones are dropped until some are taken.
inline constexpr std::size_t kKeptNotificationLimit = 64;

/// The installation folder: KEL_DIR when set and valid text, else the build-time default.
std::string codex_install_dir();

/// The launcher path: the folder, the platform's separator unless it ends with one, then the
/// relative path with its forward slashes.
std::string codex_launcher_path(const std::string& install_dir);

/// What the reader thread and the requester share, under one lock.
struct AppServerState {
  std::vector<std::string> kept_methods;  ///< set before the reader starts, then only read
  std::mutex mutex;
  std::deque<core::Json> notifications;  ///< id-less messages of a kept method, in order
  std::map<std::uint64_t, std::shared_ptr<std::promise<AppServerReply>>> pending;
  std::uint64_t next_id = 1;
  /// Set once the reader has stopped at a line it cannot read: the failure of every request.
  std::optional<std::string> read_failure;
};

/// One running app-server child. Destroying it stops the child (close).
class AppServer {
 public:
  /// Starts the child and completes the opening exchange ("initialize", then "initialized").
  /// Fails with "找不到 codex 启动器：{path}", "拉起 codex app-server 失败：{e}", the failure of
  /// "initialize" unchanged, or "写入 initialized 失败：{e}"; a started child is stopped first.
  static core::Result<std::unique_ptr<AppServer>> spawn(const AppServerSetup& setup);

  ~AppServer();
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;

  /// Sends one request and waits up to `timeout` for its reply: the "result" value, or
  /// "写入请求失败：{e}", "{method} 失败：{error JSON}", "{method} 失败：连接已关闭", "{method} 超时",
  /// or "{method} 失败：app-server 输出的一行超过 16 MiB" once the reader has met such a line.
  core::Result<core::Json> request(std::string_view method, const core::Json& params,
                                   std::chrono::milliseconds timeout);

  /// Takes the first kept notification whose "method" is exactly `method` out of the list.
  std::optional<core::Json> take_notification(std::string_view method);

  /// Ends the child's process group (on Windows its job), so that the processes it started go
  /// too, closes its input, waits for its end and joins the reader, closing the output first
  /// when the reader has not seen its end within a few seconds (a process outside the group
  /// still holds it); failures are ignored. Idempotent.
  void close();

 private:
  AppServer(std::shared_ptr<platform::ChildProcess> child, std::shared_ptr<AppServerState> state,
            std::thread reader, std::future<void> reader_done);

  std::shared_ptr<platform::ChildProcess> child_;
  std::shared_ptr<AppServerState> state_;
  std::thread reader_;
  std::future<void> reader_done_;  ///< ready once the reader has ended
};

/// Body of the reader thread: reads the child's lines until its output ends, a line is not
/// UTF-8 or a line is past the limit of a line read (which fails the waiting requests and every
/// later one), delivering replies to pending requests, answering the app-server's own requests by
/// their fixed policy and keeping the notifications of the kept methods, up to
/// kKeptNotificationLimit of them.
void app_server_reader(const std::shared_ptr<platform::ChildProcess>& child,
                       const std::shared_ptr<AppServerState>& state);

}  // namespace accounts
