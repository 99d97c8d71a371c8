#include "support/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/environment.h"
#include "core/home_dir.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/process.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include "core/wide_text.h"
#else
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <netinet/in.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace test_support {
namespace fs = std::filesystem;

TempDir::TempDir() {
  // A new folder of a random name; create_directory tells whether it was there already.
  std::random_device random;
  // A name already taken makes create_directory answer false, and another is tried; other failures
  // throw from the call itself.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / ("pellmar-test-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
  // With an error code a folder that cannot be removed does not throw out of the destructor.
  std::error_code error;
  fs::remove_all(path_, error);
}

std::string TempDir::str() const { return text_of(path_); }

fs::path TempDir::operator/(const std::string& name) const { return path_ / core::utf8_path(name); }

// No line and a failed read both give nothing, but only the failed read marks the test as failed.
std::optional<std::string> line_text(std::optional<core::Result<std::string>> read) {
  if (!read) return std::nullopt;
  if (!read->ok()) {
    ADD_FAILURE() << "the line was not read: " << read->error();
    return std::nullopt;
  }
  return std::move(read->value());
}

std::string text_of(const fs::path& path) { return core::path_text(path); }

// Changes the whole process: no other thread may read or change the environment meanwhile. A value
// of "" sets an empty variable; only none removes it.
void set_env(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // The process's own block, which the program reads and children inherit; the C runtime's
  // copy would drop an empty value.
  const std::wstring wide_name = core::to_wide(name);
  ::SetEnvironmentVariableW(wide_name.c_str(), value ? core::to_wide(*value).c_str() : nullptr);
#else
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
#endif
}

// The old value is read before the change, so that the destructor can put it back.
ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value)
    : name_(name), old_(core::environment_value(name)) {
  set_env(name_, value);
}

// Scopes for the same name must end in the reverse order of their start, or an inner value comes
// back after the outer one has ended.
ScopedEnv::~ScopedEnv() { set_env(name_, old_); }

// Port 0 lets the system choose a free port. When a step fails, the constructor returns without
// throwing and no socket stays open.
TcpListener::TcpListener(std::uint16_t port, int backlog) {
#ifdef _WIN32
  // Winsock must be started before the first socket call. The static makes that happen once in the
  // process, also when listeners are made on several threads.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
  const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd == INVALID_SOCKET) return;
#else
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return;
  // A fixed port that an earlier test closed moments ago may be bound again.
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
  // Stored before bind, so that close() can release the socket when bind or listen fails.
  socket_ = static_cast<std::intptr_t>(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
    close();
    return;
  }
  // The socket is asked for its port, as with port 0 the number is known only after bind.
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  port_ = ntohs(addr.sin_port);
}

TcpListener::~TcpListener() { close(); }

void TcpListener::close() {
  if (socket_ == kNoSocket) return;
#ifdef _WIN32
  ::closesocket(static_cast<SOCKET>(socket_));
#else
  ::close(static_cast<int>(socket_));
#endif
  // Marking the socket as gone lets a test close the listener early: the destructor's own call
  // then returns at once, and does not close a descriptor that has since been given to something
  // else.
  socket_ = kNoSocket;
}

// Points the home, the agent server's home and git's configuration into `root`, for this process
// and the children it starts later. Nothing here restores the old values; a later call overwrites
// them. With `identity` false the author and committer variables are removed, so that git finds no
// identity in the environment.
void isolate_environment(const TempDir& root, bool identity) {
  fs::create_directories(root / "home");
  fs::create_directories(root / "kel");
  set_env(core::user_profile_variable(), text_of(root / "home"));
  set_env("KEL_HOME", text_of(root / "kel"));
  set_env("XDG_CONFIG_HOME", text_of(root / "home" / ".config"));
  set_env("GIT_CONFIG_NOSYSTEM", "1");
  // No commit starts git's automatic maintenance behind it: a further git process a commit,
  // which the tests neither need nor check.
  write_file(root / "home" / ".gitconfig", "[maintenance]\n\tauto = false\n");
  // An inherited GIT_DIR or GIT_WORK_TREE, as git sets for its hooks, would send the tests' git
  // calls to another repository than their working folder.
  set_env("GIT_DIR", std::nullopt);
  set_env("GIT_WORK_TREE", std::nullopt);
  for (const char* name : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"}) {
    set_env(name, identity ? std::optional<std::string>("Tester") : std::nullopt);
  }
  for (const char* name : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"}) {
    set_env(name, identity ? std::optional<std::string>("tester@example.invalid") : std::nullopt);
  }
}

std::vector<std::string> temporary_folder_variables() {
#ifdef _WIN32
  return {"TMPDIR", "TMP", "TEMP"};
#else
  return {"TMPDIR"};
#endif
}

void isolate_temporary_folder(const fs::path& folder) {
  // The folder is made before the variables name it, because fs::temp_directory_path, on which
  // TempDir relies, fails for a path that is no folder.
  fs::create_directories(folder);
  for (const auto& name : temporary_folder_variables()) set_env(name, text_of(folder));
}

void RepoTest::SetUp() {
  // Isolation comes before init_repo, whose git run would otherwise read the user's own
  // configuration.
  isolate_environment(root_);
  repo_ = root_ / "repo";
  init_repo(repo_);
}

// The variable is read on each call, so the path follows a later isolate_environment. Unset, it
// gives an empty path, and names joined to it are relative to the current folder.
fs::path kel_home() { return core::utf8_path(core::environment_value("KEL_HOME").value_or("")); }

namespace {

// A null `input` leaves the spec's default standard input, while an empty string is passed on as
// empty text. `may_fail` accepts a failing exit only: a git that does not start fails the test in
// either case and gives an empty Run.
Run run_git(const fs::path& folder, const std::vector<std::string>& args, const std::string* input,
            bool may_fail) {
  platform::ProcessSpec spec;
  spec.program = "git";
  spec.args = args;
  spec.working_dir = text_of(folder);
  if (input != nullptr) {
    spec.stdin_mode = platform::InputMode::Text;
    spec.stdin_text = *input;
  }
  const auto run = platform::run_process(spec);
  if (!run.ok()) {
    ADD_FAILURE() << "git did not start: " << run.error();
    return {};
  }
  Run result{run->success(), run->stdout_bytes, run->stderr_bytes};
  if (!result.ok && !may_fail) {
    std::string line;
    for (const auto& arg : args) line += " " + arg;
    ADD_FAILURE() << "git" << line << " failed: " << result.err;
  }
  return result;
}

}  // namespace

Run git(const fs::path& folder, const std::vector<std::string>& args, bool may_fail) {
  return run_git(folder, args, nullptr, may_fail);
}

Run git_with_input(const fs::path& folder, const std::vector<std::string>& args, const std::string& input) {
  return run_git(folder, args, &input, false);
}

std::string git_text(const fs::path& folder, const std::vector<std::string>& args) {
  return std::string(core::trim(git(folder, args).out));
}

// Missing parent folders are made and an existing file is replaced. ASSERT_TRUE returns from this
// function only, so the caller goes on after a failed write, with the test already marked as
// failed.
void write_file(const fs::path& file, const std::string& bytes) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << file;
}

// A file that cannot be opened gives none, an empty file gives an empty string; callers that write
// value_or("") treat both alike.
std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string git_lock_text(const fs::path& lock) {
  return "Git 锁文件已存在：" + lock.string() +
         "（之前的某次 git 运行可能被中断了；请确认没有其他 Git 程序正在处理此目录后，删除该文件再重试）";
}

void init_repo(const fs::path& folder) {
  fs::create_directories(folder);
  // Naming the branch makes it "main" whatever init.defaultBranch says on the machine.
  git(folder, {"init", "-q", "-b", "main"});
}

// Copies the work tree and git's own files but not the objects, which the copy borrows from
// `model` through the alternates file. The model must therefore stay in place, with its objects,
// as long as the copy is used. New objects go into the copy's own folder, so the model is not
// changed by commits there.
void copy_repository(const fs::path& model, const fs::path& folder) {
  fs::create_directories(folder / ".git" / "objects" / "info");
  for (const auto& entry : fs::directory_iterator(model)) {
    if (entry.path().filename() != ".git") fs::copy(entry.path(), folder / entry.path().filename(), fs::copy_options::recursive);
  }
  for (const auto& entry : fs::directory_iterator(model / ".git")) {
    if (entry.path().filename() != "objects") {
      fs::copy(entry.path(), folder / ".git" / entry.path().filename(), fs::copy_options::recursive);
    }
  }
  // The path is made absolute, as git reads a relative line from the objects folder and not from
  // the current one.
  write_file(folder / ".git" / "objects" / "info" / "alternates", text_of(fs::absolute(model / ".git" / "objects")) + "\n");
}

std::string commit_all(const fs::path& folder, const std::string& message) {
  git(folder, {"add", "-A"});
  // --allow-empty makes a new commit even when nothing has changed, so the id returned is new and
  // not the previous HEAD. The commit needs an identity, which isolate_environment can supply.
  git(folder, {"commit", "-q", "--allow-empty", "-m", message});
  return git_text(folder, {"rev-parse", "HEAD"});
}

// A count of 2 with the prefix "a" gives "a1\na2\n"; a count of 0 gives an empty text.
std::string numbered_lines(std::size_t count, const std::string& prefix) {
  std::string text;
  for (std::size_t i = 1; i <= count; ++i) text += prefix + std::to_string(i) + "\n";
  return text;
}

namespace {

// Guards the record below, as side_by_side bodies may call invoke on several threads.
std::mutex driver_output_mutex;
std::vector<std::pair<std::string, std::string>> driver_output_record;

}  // namespace

// Returns a copy made under the lock, in the shape that LeakScan::outputs takes. The record grows
// over the life of the process; nothing here empties it.
std::vector<std::pair<std::string, std::string>> driver_output() {
  std::lock_guard lock(driver_output_mutex);
  return driver_output_record;
}

// Runs the driver once and reads its answer by exit and output. On success a JSON string gives
// Text and null gives Nothing; anything else fails the test. On a failing exit the reply holds
// standard error less one final line break, and its kind stays the default.
Reply invoke(const std::string& command, const core::Json& args,
             const std::vector<std::pair<std::string, std::string>>& env) {
  platform::ProcessSpec spec;
  spec.program = PELLMAR_INVOKE_BIN;
  std::string text = core::to_json_text(args);
  // Arguments longer than a command line may hold (thousands of ticked names) go on the
  // driver's standard input.
  if (text.size() > 16 * 1024) {
    spec.args = {command, "-"};
    spec.stdin_mode = platform::InputMode::Text;
    spec.stdin_text = std::move(text);
  } else {
    spec.args = {command, std::move(text)};
  }
  spec.env_set = env;
  const auto run = platform::run_process(spec);
  if (!run.ok()) {
    ADD_FAILURE() << "driver did not start: " << run.error();
    return {};
  }
  {
    // Recorded before the answer is judged, so that failing runs and unreadable output are in the
    // record too. The braces let go of the lock before the parsing.
    std::lock_guard lock(driver_output_mutex);
    driver_output_record.emplace_back(command + " standard output", run->stdout_bytes);
    driver_output_record.emplace_back(command + " standard error", run->stderr_bytes);
  }
  Reply reply;
  if (run->success()) {
    // With exceptions off, text that is no JSON gives a discarded value, which is neither string
    // nor null and so reaches the failure below.
    const auto value = core::Json::parse(run->stdout_bytes, nullptr, false);
    if (value.is_string()) {
      reply.kind = Reply::Kind::Text;
      reply.text = value.get<std::string>();
    } else if (value.is_null()) {
      reply.kind = Reply::Kind::Nothing;
    } else {
      ADD_FAILURE() << command << " printed " << run->stdout_bytes;
    }
  } else {
    reply.text = run->stderr_bytes;
    if (core::ends_with(reply.text, "\n")) reply.text.pop_back();
  }
  return reply;
}

// The driver prints a JSON string whose text is JSON itself: invoke undoes the outer layer and
// this function the inner one. A reply of another kind fails the test and gives null.
core::Json invoke_json(const std::string& command, const core::Json& args) {
  const auto reply = invoke(command, args);
  EXPECT_EQ(reply.kind, Reply::Kind::Text) << command << ": " << reply.text;
  if (reply.kind != Reply::Kind::Text) return nullptr;
  const auto value = core::Json::parse(reply.text, nullptr, false);
  EXPECT_FALSE(value.is_discarded()) << reply.text;
  // Every structured reply is compact JSON with sorted keys.
  EXPECT_EQ(core::to_json_text(value), reply.text);
  return value;
}

namespace {

/// The real git: the first "git" on the search path.
fs::path real_git() {
  // Each round takes the piece from `start` to the next colon, or to the end when none is left.
  // "/a::/b" gives "/a", an empty piece that is skipped, and "/b"; then `start` is 7, past the
  // size of 6, and the loop ends.
  const std::string path = core::environment_value("PATH").value_or("");
  for (std::size_t start = 0, end; start <= path.size(); start = end + 1) {
    end = std::min(path.find(':', start), path.size());
    const fs::path candidate = fs::path(path.substr(start, end - start)) / "git";
    if (end > start && fs::exists(candidate)) return candidate;
  }
  return "git";
}

/// The folder under `scratch` whose "git" is the counting git stand-in (made once).
fs::path git_stand_in(const fs::path& scratch) {
  const fs::path bin = scratch / "bin-git-stand-in";
  if (!fs::exists(bin / "git")) {
    fs::create_directories(bin);
    fs::create_symlink(PELLMAR_GIT_STAND_IN_BIN, bin / "git");
  }
  return bin;
}

Reply invoke_with_git_stand_in(const fs::path& scratch, const std::vector<std::pair<std::string, std::string>>& act,
                               const std::string& command, const core::Json& args) {
  const fs::path bin = git_stand_in(scratch);
  const fs::path runs = scratch / "git-runs";
  // Marks left by an earlier call on the same scratch folder would be taken for this call's. For
  // the same reason calls that run at the same time need a scratch folder each.
  fs::remove(runs);
  fs::remove(runs.string() + ".acted");
  std::vector<std::pair<std::string, std::string>> env = {
      {"PATH", bin.string() + ":" + core::environment_value("PATH").value_or("")},
      {"GIT_RUNS", runs.string()},
      {"GIT_STAND_IN_GIT", real_git().string()}};
  env.insert(env.end(), act.begin(), act.end());
  return invoke(command, args, env);
}

}  // namespace

// Answers how many git runs were counted, not the command's reply, which is dropped. Without a
// count file the answer is 0.
int invoke_with_git_acting_at(const fs::path& scratch, int at, const std::string& action, const std::string& command,
                              const core::Json& args) {
  fs::create_directories(scratch);
  invoke_with_git_stand_in(scratch, {{"GIT_ACT_AT", std::to_string(at)}, {"GIT_ACTION", action}}, command, args);
  return std::stoi(read_file(scratch / "git-runs").value_or("0"));
}

int invoke_with_git_acting_at(const TempDir& root, int at, const std::string& action, const std::string& command,
                              const core::Json& args) {
  return invoke_with_git_acting_at(root.path(), at, action, command, args);
}

// "$PPID" is left for the shell that runs the action, where it names that shell's parent. The
// "exit 1" makes the action end as a failure after the signal is sent.
std::string kill_driver_action(const std::string& signal) { return "kill -" + signal + " \"$PPID\"; exit 1"; }

// Chooses the git run by a pattern instead of a number, and gives back the command's reply instead
// of the count.
Reply invoke_with_git_acting_on(const fs::path& scratch, const std::string& pattern, const std::string& action,
                                const std::string& command, const core::Json& args) {
  fs::create_directories(scratch);
  return invoke_with_git_stand_in(scratch, {{"GIT_ACT_ON", pattern}, {"GIT_ACTION", action}}, command, args);
}

Reply invoke_with_git_acting_on(const TempDir& root, const std::string& pattern, const std::string& action,
                                const std::string& command, const core::Json& args) {
  return invoke_with_git_acting_on(root.path(), pattern, action, command, args);
}

fs::path path_without_git(const TempDir& root) {
  const fs::path bin = root / "bin-without-git";
  fs::create_directories(bin);
  // The driver is started by its full path; what it may start itself needs only a shell.
  for (const char* program : {"sh", "env"}) {
    for (const char* dir : {"/usr/bin", "/bin"}) {
      const fs::path source = fs::path(dir) / program;
      std::error_code error;
      // /usr/bin is tried first, and a link already made is kept, so each program is linked once.
      if (fs::exists(source) && !fs::exists(bin / program)) fs::create_symlink(source, bin / program, error);
    }
  }
  return bin;
}

#ifndef _WIN32
namespace {
// A driver run's answer as the bounded runs give it: "ERR:" and its error text, "OK:" and the
// reply's text, or what it printed that is no text.
std::string driver_reply_text(bool ended_well, const std::string& out, const std::string& err) {
  // All final line breaks are cut: for "bad\n\n" the last other character is at 2, so 3 characters
  // stay. When there is none, npos + 1 is 0 and the text is empty.
  if (!ended_well) return "ERR:" + err.substr(0, err.find_last_not_of('\n') + 1);
  const auto value = core::Json::parse(out, nullptr, false);
  return value.is_string() ? "OK:" + value.get<std::string>() : "printed " + out;
}
}  // namespace

// Runs the driver under a memory bound and a time limit, so that a command that hangs or reads
// without end gives "HELD" instead of stopping the test run.
std::string bounded_invoke(const std::string& command, const core::Json& args) {
  platform::ProcessSpec spec;
  spec.program = "/bin/sh";
  // The bound is in KiB: 524288 is 512 MiB of address space. Sanitized builds go without it, as a
  // sanitizer's shadow memory reserves far more than that.
  const std::string bound = kSanitized ? "" : "ulimit -v 524288 && ";
  // The word "sh" after the script becomes $0, so "$@" starts at the driver's path. Command and
  // arguments thus reach the driver without being parsed by the shell.
  spec.args = {"-c", bound + "exec timeout -s KILL 20 \"$@\"", "sh", PELLMAR_INVOKE_BIN, command, core::to_json_text(args)};
  const auto run = platform::run_process(spec);
  if (!run.ok()) return "driver did not start: " + run.error();
  // 137 is 128 + 9, the status that timeout gives when it ended the command with KILL.
  if (run->signal != 0 || run->exit_code == 137) return "HELD";
  return driver_reply_text(run->exit_code == 0, run->stdout_bytes, run->stderr_bytes);
}

// Uses posix_spawn and wait4 directly, because wait4 reports the resource use of this one child.
MeasuredReply measured_invoke(const std::string& command, const core::Json& args) {
  // The driver's output goes to files, so that nothing here waits on a pipe before the wait.
  const TempDir scratch;
  const std::string out = (scratch / "out").string();
  const std::string err = (scratch / "err").string();
  const std::string args_text = core::to_json_text(args);
  // posix_spawn takes pointers to non-const characters but does not write through them. The
  // strings must outlive the call.
  std::vector<char*> argv = {const_cast<char*>(PELLMAR_INVOKE_BIN), const_cast<char*>(command.c_str()),
                             const_cast<char*>(args_text.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The child starts in this process's memory and keeps its peak mark: the heap's free memory is
  // handed back and the mark set back to this process's present size first (where the system
  // allows it).
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
  std::ofstream("/proc/self/clear_refs") << "5";
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno.
  if (failed != 0) return {"driver did not start: " + std::string(std::strerror(failed))};
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) return {"no wait for the driver"};
  MeasuredReply measured;
  // Linux gives ru_maxrss in KiB.
  measured.peak_bytes = static_cast<std::size_t>(usage.ru_maxrss) * 1024;
  const bool ended_well = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  measured.reply = driver_reply_text(ended_well, ended_well ? read_file(out).value_or("") : "",
                                     ended_well ? "" : read_file(err).value_or(""));
  return measured;
}
#endif

#ifndef _WIN32
namespace {
/// The number of entries in a folder of /proc/self.
std::size_t entry_count(const char* folder) {
  std::error_code error;
  // A folder that cannot be opened counts as 0. For /proc/self/fd the iterator's own descriptor is
  // counted as well, on each call alike, so compare two counts instead of reading one as exact.
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder, error), fs::directory_iterator()));
}
}  // namespace
#endif

#ifdef _WIN32
const std::size_t kOwnHandleSlack = 2;
#else
const std::size_t kOwnHandleSlack = 0;
#endif

std::size_t own_handle_count() {
#ifdef _WIN32
  // The handle values in use. A handle's value is a multiple of four below four times the most
  // handles ever open at once, far fewer than this bound. (GetProcessHandleCount would answer
  // this too, but under wine it answers 0.)
  std::size_t count = 0;
  DWORD flags = 0;
  // Asking for the flags of a value that is no open handle just fails, so each success is one
  // handle. The loop tries 16,383 values, from 4 up to 0xFFFC.
  for (std::uintptr_t value = 4; value < 0x10000; value += 4) {
    if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
#else
  return entry_count("/proc/self/fd");
#endif
}

std::size_t own_thread_count() {
#ifdef _WIN32
  // The snapshot holds the threads of the whole system, whatever process id is passed, which is
  // why the owner is compared below.
  const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  std::size_t count = 0;
  THREADENTRY32 entry{};
  // Thread32First fails unless the size is filled in beforehand.
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
  }
  ::CloseHandle(snapshot);
  return count;
#else
  return entry_count("/proc/self/task");
#endif
}

std::vector<std::string> shell_log_messages() {
  const auto text = read_file(kel_home() / "desktop-tandrel.log");
  std::vector<std::string> messages;
  if (!text) return messages;
  for (const auto& line : core::output_lines(*text)) {
    // "HH:MM:SS.mmm #0000 message"
    const auto space = line.find(' ', line.find('#'));
    // From "12:00:00.000 #0001 started" only "started" is kept. A line without "#" or without a
    // space after it is kept whole.
    messages.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return messages;
}

// Maps each file's path, relative to `folder`, to its bytes. Empty folders do not show, and a link
// to a file appears with the bytes of its target.
std::map<std::string, std::string> work_tree_files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".git") {
      // Skips ".git" at any depth, so the files of a nested repository's git folder are left out
      // too.
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = read_file(it->path()).value_or("");
  }
  return files;
}

namespace {
/// The bytes of the blobs among `ids` (one id a line), read in one run: "id type size", then
/// the bytes.
std::map<std::string, std::string> blob_contents(const fs::path& folder, const std::string& ids) {
  std::map<std::string, std::string> blobs;
  // One git process reads all the ids, instead of one process for each blob.
  const std::string batch = git_with_input(folder, {"cat-file", "--batch"}, ids).out;
  for (std::size_t at = 0; at < batch.size();) {
    const auto header_end = batch.find('\n', at);
    if (header_end == std::string::npos) break;
    std::istringstream header(batch.substr(at, header_end - at));
    std::string id, type;
    std::size_t size = 0;
    header >> id >> type >> size;
    // Trees and commits are not stored, but their size is still needed to step over their bytes.
    if (type == "blob") blobs[id] = batch.substr(header_end + 1, size);
    // The step goes by size, as the bytes may hold line breaks themselves. For "x blob 3\nabc\n"
    // the header ends at 8, and the next record starts at 8 + 1 + 3 + 1 = 13.
    at = header_end + 1 + size + 1;
  }
  return blobs;
}
}  // namespace

// Gathers the contents from the work tree, from the "pellmar-kept" folder and from the objects
// that `revisions` reaches, without saying where each was found. Equal contents appear once.
// `revisions` goes to git as a single argument, so two revisions parted by a space would not work.
std::set<std::string> kept_contents(const fs::path& folder, const std::string& revisions) {
  std::set<std::string> contents;
  for (auto& [name, held] : work_tree_files(folder)) contents.insert(std::move(held));
  std::error_code error;
  // A repository without this folder is no failure: the error ends the loop before its first
  // round.
  for (fs::recursive_directory_iterator it(folder / ".git" / "pellmar-kept", error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file()) contents.insert(read_file(it->path()).value_or(""));
  }
  // Every object that the revisions reach.
  std::string ids;
  std::istringstream objects(git(folder, {"rev-list", "--objects", revisions}).out);
  // Trees and files are listed as "id path", commits as the id alone; without a space the cut
  // keeps the whole line.
  for (std::string line; std::getline(objects, line);) ids += line.substr(0, line.find(' ')) + "\n";
  for (auto& [id, bytes] : blob_contents(folder, ids)) contents.insert(std::move(bytes));
  return contents;
}

std::map<std::string, std::string> committed_files(const fs::path& folder, const std::string& revision) {
  std::map<std::string, std::string> ids_by_path;
  std::string ids;
  // "-z" without a format: "mode type id<TAB>path", each path raw (a format would quote it).
  std::istringstream listing(git(folder, {"ls-tree", "-r", "-z", revision}).out);
  for (std::string record; std::getline(listing, record, '\0');) {
    const auto tab = record.find('\t');
    // In "100644 blob abc\tdir/f" the tab is at 15 and the last space before it at 11, so the id
    // is the 15 - 11 - 1 = 3 characters from 12 on. Searching back from the tab keeps spaces in
    // the path out of it.
    const std::string id = record.substr(record.rfind(' ', tab) + 1, tab - record.rfind(' ', tab) - 1);
    ids_by_path[record.substr(tab + 1)] = id;
    ids += id + "\n";
  }
  const auto blobs = blob_contents(folder, ids);
  std::map<std::string, std::string> files;
  for (const auto& [path, id] : ids_by_path) {
    // Paths with the same contents share one id and each get the bytes; an entry whose id is no
    // blob is left out.
    if (const auto blob = blobs.find(id); blob != blobs.end()) files[path] = blob->second;
  }
  return files;
}

// Runs body(0) to body(count - 1) on a few threads and returns when all have ended. The order is
// not fixed, and `body` must bear running beside itself, so it should not call set_env.
void side_by_side(std::size_t count, const std::function<void(std::size_t)>& body) {
  std::size_t cores = std::thread::hardware_concurrency();
#ifndef _WIN32
  // The cores this process may run on (a run under taskset has fewer than the machine).
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = static_cast<std::size_t>(CPU_COUNT(&allowed));
#endif
  // Two to four workers, but no more than there are cases: 10 cases on one core get 2 workers, 1
  // case gets 1. An unknown core count of 0 also becomes 2.
  const std::size_t workers = std::min(count, std::clamp<std::size_t>(cores, 2, 4));
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < workers; ++i) {
    threads.emplace_back([&] {
      // The atomic step hands each index to one worker; a worker stops at the first number that is
      // not below count.
      for (std::size_t at; (at = next++) < count;) {
        // An exception would end the whole program from a thread; it fails its case instead, as
        // GoogleTest fails a test whose body throws.
        try {
          body(at);
        } catch (const std::exception& error) {
          ADD_FAILURE() << "case " << at << " threw: " << error.what();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
}

// meet_at(0) runs the command once to count its git runs; each run is then met in turn, so a count
// of 3 gives calls with 1, 2 and 3. These calls go side by side, so each needs its own repository
// and scratch folder.
void at_each_git_run(const std::function<int(int)>& meet_at) {
  const int runs = meet_at(0);
  ASSERT_GT(runs, 0);
  ASSERT_LT(runs, 60) << "the command never ran to its end";
  side_by_side(static_cast<std::size_t>(runs), [&](std::size_t index) {
    const int at = static_cast<int>(index) + 1;
    // The answer is the number of runs counted in that call. Fewer than `at` means that the chosen
    // run did not happen, and the case would have tested nothing.
    EXPECT_GE(meet_at(at), at) << "git run " << at << " was not reached";
  });
}

// A depth of 2 around "1" gives "[[1]]"; a depth of 0 gives `inner` unchanged.
std::string nested_arrays(std::size_t depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

}  // namespace test_support
