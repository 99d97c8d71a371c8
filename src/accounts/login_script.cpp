#include "accounts/login_script.h"

#include <filesystem>
#include <future>
#include <system_error>
#include <thread>

#include "accounts/login_script_line.h"
#include "accounts/node_options.h"
#include "accounts/paths.h"
#include "accounts/sign_in.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/data_files.h"
#include "shell/proxy.h"

#ifndef PELLMAR_CHATGPT_LOGIN_SCRIPT
#error "PELLMAR_CHATGPT_LOGIN_SCRIPT names the ChatGPT login script"
#endif

namespace accounts {
namespace {

// How long the reader may take to see the end of the output once the script's group has ended.
constexpr std::chrono::seconds kReaderGrace{5};

}  // namespace

std::string chatgpt_login_script_path() {
  // An installed program finds the script in its data folder; a build uses its source tree's.
  return core::path_text(platform::locate_data_file("scripts/pi-ai-codex-login.mjs",
                                              core::utf8_path(PELLMAR_CHATGPT_LOGIN_SCRIPT)));
}

LoginScriptSetup default_login_script_setup() {
  LoginScriptSetup setup;
  setup.script_path = chatgpt_login_script_path();
  setup.open_link = open_link_in_browser;
  setup.print_line = print_stdout_line;
  return setup;
}

core::Result<std::string> login_script_reader(platform::ChildProcess& child, const LoginUrlCallback& callback,
                                              const LoginScriptSetup& setup) {
  core::Result<std::string> outcome = core::fail(kNoResultText);
  while (auto read = child.read_stdout_line()) {
    std::string* line = read->ok() ? &read->value() : nullptr;
    if (line && !line->empty() && line->back() == '\r') line->pop_back();
    if (!line || !core::is_valid_utf8(*line)) {
      // A line too long to read fails the call; one that is not UTF-8 leaves the outcome. Either
      // ends the reading, and the rest is read and dropped: a script that goes on writing must
      // not stall on a full pipe, and its end is what the call waits for.
      if (!line) outcome = core::fail("登录脚本输出的" + read->error());
      while (child.read_stdout_line()) {
      }
      break;
    }
    if (setup.print_line) setup.print_line("[chatgpt-login] " + *line);
    LoginScriptLine parsed = parse_login_script_line(*line);
    if (parsed.link) {
      if (callback) callback(*parsed.link);
      (void)open_sign_in_link(*parsed.link, setup.open_link, setup.link_not_opened);
    }
    if (parsed.outcome) outcome = std::move(*parsed.outcome);
  }
  return outcome;
}

core::Result<std::string> run_login_script(const std::string& action, bool no_open,
                                           const LoginUrlCallback& callback, const LoginScriptSetup& setup) {
  const std::string& script = setup.script_path;
  if (!entry_exists(script)) return core::fail("找不到登录脚本：" + script);

  platform::ProcessSpec spec;
  spec.program = "node";
  spec.args = {script, action};
  if (no_open) {
    spec.args.push_back("--no-open");
    spec.env_set.emplace_back("CV_HELPER_NO_OPEN", "1");
  }
  set_child_node_options(spec);
  if (setup.add_proxy_env) setup.add_proxy_env(spec);
  else shell::inject_proxy_env(spec);
  spec.stdin_mode = platform::InputMode::Inherit;
  spec.stdout_mode = platform::OutputMode::Pipe;
  spec.stderr_mode = platform::OutputMode::Inherit;
  // The processes that the script starts may share its output: as one group (a job on Windows)
  // they can all be ended at the deadline, which closes the output for the reader.
  spec.new_process_group = true;
  auto started = platform::spawn_process(spec);
  if (!started.ok()) return core::fail("拉起登录脚本失败：" + started.error());
  std::shared_ptr<platform::ChildProcess> child(std::move(started.value()));

  // The reader reads the output to its end, then waits for the script itself; it owns its
  // shares of the child, the callback and the setup.
  auto channel = std::make_shared<std::promise<core::Result<std::string>>>();
  auto finished = channel->get_future();
  std::thread reader([child, channel, callback, setup] {
    auto outcome = login_script_reader(*child, callback, setup);
    child->wait();
    channel->set_value(std::move(outcome));
  });

  const auto deadline = action == "login" ? setup.login_deadline : setup.other_deadline;
  if (finished.wait_for(deadline) == std::future_status::ready) {
    reader.join();
    return finished.get();
  }
  // The reader reaps the script once its output has ended; the group is ended only while the
  // script is not yet reaped, since a reaped leader's id may name another group by now (the
  // group kill sees to that), and reaped after the kill.
  if (!child->kill_group().ok()) (void)child->kill();
  child->wait();
  // Ending the group closes the output unless a process that left the group still holds it;
  // the reader is then left to end by itself rather than hold up the call.
  if (finished.wait_for(kReaderGrace) == std::future_status::ready) {
    reader.join();
  } else {
    reader.detach();
  }
  return core::fail(kLoginScriptTimeoutText);
}

}  // namespace accounts
