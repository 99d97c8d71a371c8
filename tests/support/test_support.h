#pragma once
// Shared helpers for the tests: temporary folders, environment variables, an isolated home, git
// runs, files, and the command driver.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.h"
#include "core/result.h"

namespace test_support {

/// Whether this program is built with a sanitizer, which maps far more memory than the program
/// uses and holds freed memory back: memory figures and bounds say nothing there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

/// A folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  /// The folder's path as UTF-8 text.
  std::string str() const;
  /// The folder joined with a UTF-8 name.
  std::filesystem::path operator/(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

/// Sets (or with none, removes) an environment variable of this process; the value may be empty.
void set_env(const std::string& name, const std::optional<std::string>& value);

/// The text of one line read from a child: the line, none at the stream's end; a line past the
/// limit of a line read fails the test and gives none.
std::optional<std::string> line_text(std::optional<core::Result<std::string>> read);

/// The UTF-8 text of a path.
std::string text_of(const std::filesystem::path& path);

/// Sets (or with none, unsets) one environment variable for the scope, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

/// A listening TCP socket on 127.0.0.1 (port 0: an ephemeral one); closing it leaves the port
/// refusing connections. It never accepts, so connections wait in its queue.
class TcpListener {
 public:
  explicit TcpListener(std::uint16_t port = 0, int backlog = 16);
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  /// False when the port could not be bound (something else holds it).
  bool listening() const { return socket_ != kNoSocket; }
  std::uint16_t port() const { return port_; }
  void close();

 private:
  static constexpr std::intptr_t kNoSocket = -1;
  std::intptr_t socket_ = kNoSocket;
  std::uint16_t port_ = 0;
};

/// Points HOME, KEL_HOME and git's global configuration at folders under `root`, so that no test
/// touches the real user's files; with `identity` the git author and committer are fixed through
/// the environment (no configuration is written). Each test is its own process.
void isolate_environment(const TempDir& root, bool identity = true);

/// The environment variables that name the temporary folder to a program: TMPDIR, and on Windows
/// TMP and TEMP, which the system reads.
std::vector<std::string> temporary_folder_variables();

/// Points the temporary folder variables of this process, which the programs it starts inherit,
/// at `folder` (created), so that whatever a program keeps there lies in the test's own scratch.
void isolate_temporary_folder(const std::filesystem::path& folder);

/// A test in an isolated environment (under `root_`) with a new repository on branch main at
/// `root_/repo`; `root_` itself is no repository.
class RepoTest : public ::testing::Test {
 protected:
  void SetUp() override;
  TempDir root_;
  std::filesystem::path repo_;
};

/// The agent server home of the isolated environment.
std::filesystem::path kel_home();

/// The outcome of one program run.
struct Run {
  bool ok = false;
  std::string out;
  std::string err;
};

/// Runs git in `folder` (plain, without the runner's fixed options); the test fails when git fails
/// unless `may_fail`.
Run git(const std::filesystem::path& folder, const std::vector<std::string>& args, bool may_fail = false);

/// Runs git in `folder` with `input` on its standard input (for fast-import); the test fails when
/// git fails.
Run git_with_input(const std::filesystem::path& folder, const std::vector<std::string>& args,
                   const std::string& input);

/// The trimmed standard output of a git run that must succeed.
std::string git_text(const std::filesystem::path& folder, const std::vector<std::string>& args);

/// Writes the bytes to the file, creating its folders.
void write_file(const std::filesystem::path& file, const std::string& bytes);

/// The file's bytes; none when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& file);

/// A new repository on branch main in `folder` (created).
void init_repo(const std::filesystem::path& folder);

/// A copy of the repository at `model` (work tree and all) in `folder`, made as `git clone
/// --shared` makes one: its objects are the model's own, read through git's alternates, so only
/// the work tree and the repository's small files are copied; what the copy writes stays in it.
/// The model must outlive the copy and never lose an object.
void copy_repository(const std::filesystem::path& model, const std::filesystem::path& folder);

/// Stages everything and commits; the full hash of the new commit.
std::string commit_all(const std::filesystem::path& folder, const std::string& message);

/// `count` lines "{prefix}{n}\n", n from 1.
std::string numbered_lines(std::size_t count, const std::string& prefix = "line ");

/// The reply of one command run through the command driver.
struct Reply {
  enum class Kind { Text, Nothing, Error } kind = Kind::Error;
  std::string text;  ///< the Text reply or the error text
  bool ok() const { return kind != Kind::Error; }
};

/// Runs the command through the driver; `env` entries are set for the driver only.
Reply invoke(const std::string& command, const core::Json& args,
             const std::vector<std::pair<std::string, std::string>>& env = {});

/// What every driver run of this process printed so far (invoke and the runs built on it): one
/// entry for each stream of each run, named by the command and the stream.
std::vector<std::pair<std::string, std::string>> driver_output();

/// The Text reply parsed as JSON; the test fails on any other reply.
core::Json invoke_json(const std::string& command, const core::Json& args);

/// The command through the driver as "OK:" and the reply text, or "ERR:" and the error text;
/// "HELD" when it had not ended after 20 seconds (it is ended then). The driver has 512 MiB of
/// address space, so that a read without end fails there instead of taking the machine's memory
/// (a sanitizer needs more: no bound then). POSIX only.
std::string bounded_invoke(const std::string& command, const core::Json& args);

/// A driver run's reply, as bounded_invoke gives it, and its peak resident size in bytes: the
/// largest of the driver's and of every child it waited for (the count that the wait for the
/// driver answers, as /usr/bin/time reports it). POSIX only.
struct MeasuredReply {
  std::string reply;
  std::size_t peak_bytes = 0;
};

/// The command through the driver, measured.
MeasuredReply measured_invoke(const std::string& command, const core::Json& args);

/// Runs the command through the driver with a git first on its search path (kept under `root`)
/// that counts its runs and at run `at` runs the shell text `action` in git's place ($GIT names
/// the real git, "$@" the arguments, $PPID the driver); the number of git runs the command began.
int invoke_with_git_acting_at(const TempDir& root, int at, const std::string& action, const std::string& command,
                              const core::Json& args);

/// The same with the stand-in and its count kept in the folder `scratch` (made when missing), so
/// that runs side by side keep counts of their own.
int invoke_with_git_acting_at(const std::filesystem::path& scratch, int at, const std::string& action,
                              const std::string& command, const core::Json& args);

/// The action that ends the driver at once by `signal` ("KILL", "TERM"), as a power loss, a
/// killed program or a logout would, without starting git.
std::string kill_driver_action(const std::string& signal);

/// Runs the command through the driver with a git first on its search path (kept under `root`)
/// that, at its first run whose arguments (the fixed options included, joined by blanks) match
/// the shell pattern `pattern`, runs the shell text `action` in git's place: $GIT names the real
/// git, "$@" the arguments, $PPID the driver. Every other run is git's own. The driver's reply.
Reply invoke_with_git_acting_on(const TempDir& root, const std::string& pattern, const std::string& action,
                                const std::string& command, const core::Json& args);

/// The same with the stand-in kept in the folder `scratch` (made when missing), so that runs side
/// by side act each on its own first match.
Reply invoke_with_git_acting_on(const std::filesystem::path& scratch, const std::string& pattern,
                                const std::string& action, const std::string& command, const core::Json& args);

/// A folder with links to the programs the driver needs but without git, for a PATH without git.
std::filesystem::path path_without_git(const TempDir& root);

/// The number of descriptors (POSIX: the entries of /proc/self/fd) or handles (Windows) that this
/// process holds open.
std::size_t own_handle_count();

/// How far own_handle_count may rise over a run without a leak of the code under test: on
/// Windows (seen under wine) the thread runtime keeps an event of its own for good once threads
/// meet in it, and a thread just joined may hold a handle a moment longer; none on POSIX.
extern const std::size_t kOwnHandleSlack;

/// The number of threads of this process (POSIX: the entries of /proc/self/task; Windows: the
/// system's list of threads), counting those that are still ending.
std::size_t own_thread_count();

/// Runs body(0) to body(count - 1), several at once (one thread a core this process may use, two
/// to four): for the cases of a table that share nothing. GoogleTest's assertions hold on every
/// thread; a fatal one, or an exception, ends only its own case.
void side_by_side(std::size_t count, const std::function<void(std::size_t)>& body);

/// The cases of a table that meets a command at each of its git runs in turn: `meet_at(0)` runs
/// the command met by nothing, and the git runs it began give the others, `meet_at(1)` to
/// `meet_at(runs)`, which then run side by side. Each answers the git runs its command began;
/// every run met must be reached, and the command must end within 60 runs.
void at_each_git_run(const std::function<int(int)>& meet_at);

/// JSON text of `depth` arrays, one inside the other, around `inner`: text from outside nested
/// deeper than any reader takes.
std::string nested_arrays(std::size_t depth, const std::string& inner = "");

/// The messages of the shell log written so far (none when there is no log).
std::vector<std::string> shell_log_messages();

/// The text that the git runner answers when git finds the lock file `lock` left by another run.
std::string git_lock_text(const std::filesystem::path& lock);

/// The regular files of a work tree (its ".git" left out): each path relative to `folder`, as
/// the system's bytes, with the file's bytes.
std::map<std::string, std::string> work_tree_files(const std::filesystem::path& folder);

/// Where work may be kept: the bytes of every file of the work tree of `folder`, of every copy
/// under its ".git/pellmar-kept", and of every file of the commits that `revisions` reach ("HEAD"
/// for the history that the history page lists, "--all" for the restore's own refs too).
std::set<std::string> kept_contents(const std::filesystem::path& folder, const std::string& revisions);

/// The files of the commit `revision` names in the repository at `folder`: each path (as git
/// prints it) with its bytes, read in two git runs.
std::map<std::string, std::string> committed_files(const std::filesystem::path& folder, const std::string& revision);

}  // namespace test_support
