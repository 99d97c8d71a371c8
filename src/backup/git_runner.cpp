#include "backup/git_runner.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/text.h"
#include "platform/process.h"
#include "core/paths.h"

namespace backup {

namespace {

/// The explanation of git's failure to take a lock whose file is already there, naming that file;
/// none for any other failure. The file is the trace of a git run that was killed while it held
/// the lock, unless another git program holds it now; so it is left for the user to remove.
std::optional<std::string> lock_failure_text(std::string_view error) {
  constexpr std::string_view kStart = "Unable to create '";
  constexpr std::string_view kEnd = "': File exists";
  const auto start = error.find(kStart);
  if (start == std::string_view::npos) return std::nullopt;
  const auto name = start + kStart.size();
  const auto end = error.find(kEnd, name);
  if (end == std::string_view::npos) return std::nullopt;
  return left_lock_file_text(std::string(error.substr(name, end - name)));
}

}  // namespace

std::string left_lock_file_text(const std::string& file) {
  return "Git 锁文件已存在：" + file +
         "（之前的某次 git 运行可能被中断了；请确认没有其他 Git 程序正在处理此目录后，删除该文件再重试）";
}

std::vector<std::string> git_fixed_options() { return {"-c", "core.quotepath=false"}; }

GitEnvironment git_fixed_environment() { return {{"GIT_OPTIONAL_LOCKS", "0"}, {"LC_ALL", "C"}}; }

namespace {

// The git command of a run: its first argument that is no option (a "-c" or "-C" takes the
// next one with it).
std::string git_command_name(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-c" || args[i] == "-C") {
      ++i;
    } else if (!args[i].starts_with("-")) {
      return args[i];
    }
  }
  return {};
}

// A git that failed without a word: what was tried and how it ended, so that the failure is
// never an empty text. A commit or push that says nothing was most likely refused by a hook.
std::string silent_failure_text(const std::vector<std::string>& args, int exit_code) {
  const std::string name = git_command_name(args);
  std::string text = "git" + (name.empty() ? std::string() : " " + name) + " 失败（退出码 " +
                     std::to_string(exit_code) + "），git 未给出原因";
  if (name == "commit" || name == "push") text += "：可能是仓库的钩子（.git/hooks）拒绝了这一步";
  return text;
}

GitRunResult run_git_process(const std::string& folder, const std::vector<std::string>& args,
                             const GitEnvironment& extra_env, const std::string& input,
                             bool& ended_by_signal, const GitOutputSink& sink = {},
                             ExitOne exit_one = ExitOne::Failure) {
  ended_by_signal = false;
  std::error_code error;
  // is_directory follows links, so a link to a folder counts as one.
  if (!std::filesystem::is_directory(core::utf8_path(folder), error)) return core::fail("目录不存在：" + folder);

  platform::ProcessSpec spec;
  spec.program = "git";
  spec.args = git_fixed_options();
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.working_dir = folder;
  spec.env_set = git_fixed_environment();
  spec.env_set.insert(spec.env_set.end(), extra_env.begin(), extra_env.end());
  spec.stdin_mode = input.empty() ? platform::InputMode::Empty : platform::InputMode::Text;
  spec.stdin_text = input;
  spec.stdout_mode = platform::OutputMode::Capture;
  spec.stderr_mode = platform::OutputMode::Capture;
  spec.stdout_sink = sink;

  // Such a refusal is no failure to start git, and says so in its own words.
  if (auto refused = platform::refuse_nul_in_command_line(spec); !refused.ok()) return refused.failure();
  auto completed = platform::run_process(spec);
  if (!completed.ok()) {
    return core::fail("无法启动 git：" + completed.error() + "（请确认已安装 Git 并加入 PATH）");
  }
  // Whatever ended a git whose output was closed here, it wrote what was taken.
  if (completed->success() || completed->stdout_closed) return std::move(completed->stdout_bytes);
  if (exit_one == ExitOne::Differ && completed->signal == 0 && completed->exit_code == 1) {
    return std::move(completed->stdout_bytes);
  }
  // A signal is no exit code: whatever git wrote before it, the failure says what ended it.
  if (completed->signal != 0) {
    ended_by_signal = true;
    return core::fail("git 被信号 " + std::to_string(completed->signal) + " 终止");
  }
  const std::string err = core::lossy_utf8(completed->stderr_bytes);
  const std::string_view err_trimmed = core::trim(err);
  if (auto lock = lock_failure_text(err_trimmed)) return core::fail(std::move(*lock));
  if (!err_trimmed.empty()) return core::fail(std::string(err_trimmed));
  std::string out(core::trim(core::lossy_utf8(completed->stdout_bytes)));
  if (!out.empty()) return core::fail(std::move(out));
  return core::fail(silent_failure_text(args, completed->exit_code));
}

// Git's output as text: valid output is passed on as it is (a copy of megabytes of status or
// file text costs time and doubles the memory a large command holds), other bytes decoded lossily.
GitRunResult decoded(GitRunResult result) {
  if (!result.ok() || core::is_valid_utf8(result.value())) return result;
  return core::lossy_utf8(result.value());
}

}  // namespace

GitRunResult run_git_bytes(const std::string& folder, const std::vector<std::string>& args,
                           const GitEnvironment& extra_env) {
  bool ended_by_signal = false;
  return run_git_process(folder, args, extra_env, {}, ended_by_signal);
}

GitRunResult run_git_streamed(const std::string& folder, const std::vector<std::string>& args,
                              const GitOutputSink& sink, const GitEnvironment& extra_env, ExitOne exit_one) {
  bool ended_by_signal = false;
  return run_git_process(folder, args, extra_env, {}, ended_by_signal, sink, exit_one);
}

GitRunResult run_git_bytes_noting_signal(const std::string& folder, const std::vector<std::string>& args,
                                         const std::string& input, bool& ended_by_signal,
                                         const GitEnvironment& extra_env) {
  return run_git_process(folder, args, extra_env, input, ended_by_signal);
}

GitRunResult run_git_bytes_with_input(const std::string& folder, const std::vector<std::string>& args,
                                      const std::string& input) {
  bool ended_by_signal = false;
  // A batch's answers are read once git is done: without GIT_FLUSH=0 git writes each answer to
  // the pipe on its own, and each costs a read here.
  return run_git_process(folder, args, {{"GIT_FLUSH", "0"}}, input, ended_by_signal);
}

GitRunResult run_git(const std::string& folder, const std::vector<std::string>& args,
                     const GitEnvironment& extra_env) {
  return decoded(run_git_bytes(folder, args, extra_env));
}

GitRunResult run_git_with_input(const std::string& folder, const std::vector<std::string>& args,
                                const std::string& input, const GitEnvironment& extra_env) {
  bool ended_by_signal = false;
  return decoded(run_git_process(folder, args, extra_env, input, ended_by_signal));
}

core::Status refuse_nul_in_git_argument(const std::string& argument) {
  platform::ProcessSpec spec;
  spec.program = "git";
  spec.args = {argument};
  return platform::refuse_nul_in_command_line(spec);
}

bool is_git_repo(const std::string& folder) {
  const auto result = run_git(folder, {"rev-parse", "--is-inside-work-tree"});
  return result.ok() && core::trim(result.value()) == "true";
}

std::uint64_t count_nonblank_lines(const std::string& text) {
  std::uint64_t count = 0;
  for (const auto& line : core::output_lines(text)) {
    if (!core::is_blank(line)) ++count;
  }
  return count;
}

std::uint64_t pending_count(const std::string& folder) {
  const auto result = run_git(folder, {"status", "--porcelain"});
  return result.ok() ? count_nonblank_lines(result.value()) : 0;
}

}  // namespace backup
