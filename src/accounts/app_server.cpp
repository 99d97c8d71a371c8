#include "accounts/app_server.h"

#include "accounts/node_options.h"
#include "accounts/paths.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <thread>

#include "core/home_dir.h"
#include "shell/agent_server.h"
#include "shell/proxy.h"

namespace accounts {
namespace {

// How long the reader may take to see the end of the output once the child's group has ended.
constexpr std::chrono::seconds kReaderEndWait{3};

// The text of a failed write to the child: the error that the write left behind.
std::string write_error_text(int error_number) {
  return platform::system_error_text(error_number != 0 ? error_number : EPIPE);
}

bool write_line(platform::ChildProcess& child, const std::string& line, int& error_number) {
  errno = 0;
  const bool written = child.write_stdin(line);
  error_number = written ? 0 : errno;
  return written;
}

// Fails every waiting request, and every later one, with `text`: the output can no longer be
// read, so no reply will come.
void fail_requests(AppServerState& state, const std::string& text) {
  std::map<std::uint64_t, std::shared_ptr<std::promise<AppServerReply>>> waiting;
  {
    std::lock_guard lock(state.mutex);
    state.read_failure = text;
    waiting.swap(state.pending);
  }
  for (auto& [id, channel] : waiting) channel->set_value(core::fail(text));
}

}  // namespace

std::string codex_install_dir() {
  if (auto dir = core::environment_text("KEL_DIR")) return *dir;
  return shell::default_agent_server_dir();
}

std::string codex_launcher_path(const std::string& install_dir) {
  std::string path = install_dir;
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  if (!path.empty() && path.back() != separator && path.back() != '/') path += separator;
  if (path.empty()) path += separator;
  return path + kCodexLauncherRelative;
}

AppServer::AppServer(std::shared_ptr<platform::ChildProcess> child, std::shared_ptr<AppServerState> state,
                     std::thread reader, std::future<void> reader_done)
    : child_(std::move(child)), state_(std::move(state)), reader_(std::move(reader)),
      reader_done_(std::move(reader_done)) {}

AppServer::~AppServer() { close(); }

core::Result<std::unique_ptr<AppServer>> AppServer::spawn(const AppServerSetup& setup) {
  const std::string launcher = codex_launcher_path(setup.install_dir);
  if (!entry_exists(launcher)) return core::fail("找不到 codex 启动器：" + launcher);

  platform::ProcessSpec spec;
  spec.program = "node";
  spec.args = {launcher, "app-server", "--stdio"};
  spec.working_dir = setup.install_dir;
  set_child_node_options(spec);
  if (setup.add_proxy_env) setup.add_proxy_env(spec);
  else shell::inject_proxy_env(spec);
  spec.stdin_mode = platform::InputMode::Pipe;
  spec.stdout_mode = platform::OutputMode::Pipe;
  // Nothing reads the child's error output, so it goes to the null device: it can never fill
  // a pipe and stall the child.
  spec.stderr_mode = platform::OutputMode::Discard;
  // The processes that the app-server starts share its pipes: as one group (a job on Windows)
  // they all end with it, and the reader sees the end of the output.
  spec.new_process_group = true;
  auto started = platform::spawn_process(spec);
  if (!started.ok()) return core::fail("拉起 codex app-server 失败：" + started.error());

  std::shared_ptr<platform::ChildProcess> child(std::move(started.value()));
  auto state = std::make_shared<AppServerState>();
  state->kept_methods = setup.kept_notifications;
  auto done = std::make_shared<std::promise<void>>();
  auto reader_done = done->get_future();
  std::thread reader([child, state, done] {
    app_server_reader(child, state);
    done->set_value();
  });
  std::unique_ptr<AppServer> server(new AppServer(child, state, std::move(reader), std::move(reader_done)));
  auto initialized = server->request("initialize", initialize_params(), setup.initialize_timeout);
  if (!initialized.ok()) return initialized.failure();  // the destructor stops the child
  int error_number = 0;
  if (!write_line(*child, initialized_line(), error_number)) {
    return core::fail("写入 initialized 失败：" + write_error_text(error_number));
  }
  return server;
}

core::Result<core::Json> AppServer::request(std::string_view method, const core::Json& params,
                                            std::chrono::milliseconds timeout) {
  auto channel = std::make_shared<std::promise<AppServerReply>>();
  auto reply = channel->get_future();
  std::uint64_t id = 0;
  const std::string method_text(method);
  {
    std::lock_guard lock(state_->mutex);
    if (state_->read_failure) return core::fail(method_text + " 失败：" + *state_->read_failure);
    id = state_->next_id++;
    state_->pending.emplace(id, channel);
  }
  channel.reset();  // the pending entry holds the only sending end

  int error_number = 0;
  if (!write_line(*child_, request_line(id, method, params), error_number)) {
    std::lock_guard lock(state_->mutex);
    state_->pending.erase(id);
    return core::fail("写入请求失败：" + write_error_text(error_number));
  }
  if (reply.wait_for(timeout) != std::future_status::ready) {
    std::lock_guard lock(state_->mutex);
    state_->pending.erase(id);
    return core::fail(method_text + " 超时");
  }
  try {
    AppServerReply outcome = reply.get();
    if (!outcome.ok()) return core::fail(method_text + " 失败：" + outcome.error());
    return std::move(outcome.value());
  } catch (const std::future_error&) {
    return core::fail(method_text + " 失败：连接已关闭");
  }
}

std::optional<core::Json> AppServer::take_notification(std::string_view method) {
  std::lock_guard lock(state_->mutex);
  auto& list = state_->notifications;
  for (auto it = list.begin(); it != list.end(); ++it) {
    const auto found = it->find("method");
    if (found != it->end() && found->is_string() && found->get<std::string>() == method) {
      core::Json notification = std::move(*it);
      list.erase(it);
      return notification;
    }
  }
  return std::nullopt;
}

void AppServer::close() {
  if (!child_) return;
  // The group goes first: the reader may be stuck writing an answer to a child that reads no
  // more, holding the input's lock until that write fails.
  if (!child_->kill_group().ok()) (void)child_->kill();
  child_->close_stdin();
  child_->wait();
  // A process that the app-server started in a group of its own outlives the group and may
  // hold the output open: after a grace the output is closed, which ends the reader.
  if (reader_done_.valid() && reader_done_.wait_for(kReaderEndWait) != std::future_status::ready) {
    child_->close_stdout();
  }
  if (reader_.joinable()) reader_.join();
  child_.reset();
  state_.reset();
}

void app_server_reader(const std::shared_ptr<platform::ChildProcess>& child,
                       const std::shared_ptr<AppServerState>& state) {
  while (auto read = child->read_stdout_line()) {
    if (!read->ok()) {
      fail_requests(*state, "app-server 输出的" + read->error());
      break;
    }
    std::string& line = read->value();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    AppServerLine parsed = parse_app_server_line(line);
    if (parsed.kind == AppServerLine::Kind::Invalid) break;
    if (parsed.kind != AppServerLine::Kind::Message) continue;

    if (parsed.id) {
      std::shared_ptr<std::promise<AppServerReply>> waiting;
      {
        std::lock_guard lock(state->mutex);
        const auto found = state->pending.find(*parsed.id);
        if (found != state->pending.end()) {
          waiting = std::move(found->second);
          state->pending.erase(found);
        }
      }
      if (waiting) {
        waiting->set_value(reply_of_message(parsed.message));
        continue;
      }
    }
    if (!parsed.method) continue;  // for example a reply that nobody waits for any more
    if (parsed.id) {
      int ignored = 0;
      write_line(*child, server_request_reply_line(*parsed.id, server_request_result(*parsed.method)),
                 ignored);
    } else if (std::find(state->kept_methods.begin(), state->kept_methods.end(), *parsed.method) !=
               state->kept_methods.end()) {
      std::lock_guard lock(state->mutex);
      if (state->notifications.size() < kKeptNotificationLimit) {
        state->notifications.push_back(std::move(parsed.message));
      }
    }
  }
}

}  // namespace accounts
