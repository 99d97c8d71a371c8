#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>

#include "core/append_file.h"
#include "platform/buffered_stream.h"
#include "platform/file_read.h"
#include "platform/live_children.h"
#include "platform/process.h"

extern char** environ;

namespace platform {
namespace {

// A file descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return true;
}

// Writes all of `data`, retrying on interruption; false on any other failure.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The child's environment: the parent's, minus the removals, then the additions in order. A
// name keeps the place of its first appearance; the last value given for it wins.
std::vector<std::string> build_environment(const ProcessSpec& spec) {
  struct Variable {
    std::string_view name, value;  // into environ or the description, both stable meanwhile
    bool removed = false;
  };
  std::vector<Variable> variables;
  const auto find = [&variables](std::string_view name) {
    return std::find_if(variables.begin(), variables.end(), [name](const Variable& v) { return v.name == name; });
  };
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const auto eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    if (find(text.substr(0, eq)) == variables.end()) variables.push_back({text.substr(0, eq), text.substr(eq + 1)});
  }
  for (const auto& name : spec.env_remove) {
    if (auto found = find(name); found != variables.end()) found->removed = true;
  }
  for (const auto& [name, value] : spec.env_set) {
    if (auto found = find(name); found != variables.end()) {
      *found = {name, value};
    } else {
      variables.push_back({name, value});
    }
  }
  std::vector<std::string> result;
  result.reserve(variables.size());
  for (const auto& variable : variables) {
    if (variable.removed) continue;
    std::string& entry = result.emplace_back();
    entry.reserve(variable.name.size() + 1 + variable.value.size());
    entry.append(variable.name).append(1, '=').append(variable.value);
  }
  return result;
}

// A relative path made absolute against this process's working folder: the child changes to a
// folder of its own before it starts the program, and must start the file found here.
std::string absolute_from_here(const std::string& path) {
  if (path.front() == '/') return path;
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return path;
  return std::string(buffer) + "/" + path;
}

// The program's absolute path: as given when it holds a "/", else the first executable match on
// the child's search path (relative entries, the empty one included, counted from this process's
// working folder). Fails with the system's error number.
core::Result<std::string> resolve_program(const std::string& program,
                                          const std::vector<std::string>& environment) {
  if (program.empty()) return core::fail(system_error_text(ENOENT));
  if (program.find('/') != std::string::npos) {
    if (::access(program.c_str(), X_OK) != 0) return core::fail(system_error_text(errno));
    return absolute_from_here(program);
  }
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  for (const auto& entry : environment) {
    if (entry.rfind("PATH=", 0) == 0) path = entry.substr(5);
  }
  int last_error = ENOENT;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      if (::access(candidate.c_str(), X_OK) == 0) return absolute_from_here(candidate);
      last_error = EACCES;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return core::fail(system_error_text(last_error));
}

class PosixChild final : public ChildProcess {
 public:
  PosixChild(pid_t pid, Fd in, Fd out, Fd err, bool group_leader)
      : pid_(pid), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)),
        group_leader_(group_leader) {}

  ~PosixChild() override = default;

  std::int64_t pid() const override { return pid_; }

  bool write_stdin(const std::string& text) override {
    std::lock_guard lock(in_mutex_);
    return in_.valid() && write_all(in_.get(), text.data(), text.size());
  }

  void close_stdin() override {
    std::lock_guard lock(in_mutex_);
    in_.reset();
  }

  // Hands the parent's end of the input pipe over to a writer of its own.
  Fd take_stdin() {
    std::lock_guard lock(in_mutex_);
    return std::move(in_);
  }

  // Feeds `input` to the piped input (then closes it) and reads both piped outputs to their
  // end, all at once on the calling thread, so that no pipe fills up and stalls the child. With
  // a sink the output's chunks go there instead of into `out`, until it has enough.
  void communicate(std::string_view input, std::string& out, std::string& err,
                   const std::function<bool(std::string_view)>& sink, bool& out_closed) {
    std::string chunk;
    std::lock_guard lock(in_mutex_);
    if (in_.valid()) ::fcntl(in_.get(), F_SETFL, ::fcntl(in_.get(), F_GETFL) | O_NONBLOCK);
    std::size_t written = 0;
    while (true) {
      if (in_.valid() && written == input.size()) in_.reset();
      pollfd watched[3];
      nfds_t count = 0;
      int in_at = -1, out_at = -1, err_at = -1;
      if (in_.valid()) {
        in_at = static_cast<int>(count);
        watched[count++] = {in_.get(), POLLOUT, 0};
      }
      if (out_.valid()) {
        out_at = static_cast<int>(count);
        watched[count++] = {out_.get(), POLLIN, 0};
      }
      if (err_.valid()) {
        err_at = static_cast<int>(count);
        watched[count++] = {err_.get(), POLLIN, 0};
      }
      if (count == 0) return;
      if (::poll(watched, count, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (in_at >= 0 && watched[in_at].revents != 0) {
        // A child that closed its input ends the feeding (EPIPE; SIGPIPE is ignored).
        const ssize_t n = ::write(in_.get(), input.data() + written, input.size() - written);
        if (n > 0) {
          written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
          in_.reset();
        }
      }
      // Readable or hung up: one read takes a chunk or finds the end and closes the stream.
      if (out_at >= 0 && watched[out_at].revents != 0) {
        if (!sink) {
          (void)read_more(out_, out);
        } else if (read_more(out_, chunk)) {
          if (!sink(chunk)) {
            out_.reset();
            out_closed = true;
          }
          chunk.clear();
        }
      }
      if (err_at >= 0 && watched[err_at].revents != 0) (void)read_more(err_, err);
    }
  }

  // A pipe whose write end close_stdout writes to, watched beside the output by its reads.
  void set_stdout_closer(Fd wake_read, Fd wake_write) {
    wake_read_ = std::move(wake_read);
    wake_write_ = std::move(wake_write);
  }

  std::string read_all_stdout() override {
    return read_buffered_to_end(out_buffer_, [this](std::string& into) { return read_more_stdout(into); });
  }
  std::string read_all_stderr() override { return read_all(err_, err_buffer_); }
  std::optional<core::Result<std::string>> read_stdout_line() override {
    return next_buffered_line(out_buffer_, [this](std::string& into) { return read_more_stdout(into); });
  }
  std::optional<core::Result<std::string>> read_stderr_line() override { return read_line(err_, err_buffer_); }

  void close_stdout() override {
    // Only the reading side closes the output itself; this wakes it. The byte stays, so every
    // later read sees it too.
    if (!wake_write_.valid()) return;
    const char byte = 1;
    while (::write(wake_write_.get(), &byte, 1) < 0 && errno == EINTR) {
    }
  }

  core::Status kill() override {
    // The child is reaped only under this lock, so its id cannot have been reused here.
    std::lock_guard lock(wait_mutex_);
    if (outcome_) return core::ok_status();
    if (::kill(pid_, SIGKILL) != 0) return core::fail(system_error_text(errno));
    return core::ok_status();
  }

  core::Status kill_group() override {
    if (!group_leader_) return kill();
    // The group is named by the leader's id. An ended leader that is not yet reaped still holds
    // that id, so the group is killed then too; once it is reaped (only under this lock) the
    // id may name an unrelated group, and nothing is signalled.
    std::lock_guard lock(wait_mutex_);
    if (outcome_) return core::ok_status();
    if (::killpg(pid_, SIGKILL) != 0 && errno != ESRCH) return core::fail(system_error_text(errno));
    return core::ok_status();
  }

  CompletedProcess wait() override {
    while (true) {
      // Block until the child has ended without reaping it and without holding the lock, so
      // that kill and try_wait from other threads go on meanwhile.
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 &&
          errno == EINTR) {
        continue;
      }
      if (auto outcome = try_wait()) return *outcome;
    }
  }

  // Blocks until the child has ended and reaps it (run_process). The reaping is wait's, under
  // the lock: the exit may end the child from another thread meanwhile, and must never signal
  // an id that has been reaped.
  CompletedProcess reap() { return wait(); }

  std::optional<CompletedProcess> try_wait() override {
    std::lock_guard lock(wait_mutex_);
    if (outcome_) return outcome_;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      outcome_ = from_status(status);
      return outcome_;
    }
    if (r < 0 && errno != EINTR) {
      outcome_ = CompletedProcess{};
      return outcome_;
    }
    return std::nullopt;
  }

  static CompletedProcess from_status(int status) {
    CompletedProcess result;
    if (WIFEXITED(status)) {
      result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result.exit_code = -1;
      result.signal = WTERMSIG(status);
    }
    return result;
  }

 private:
  // Appends the stream's next chunk; false, with the stream closed, once it has ended.
  static bool read_more(Fd& fd, std::string& into) {
    if (!fd.valid()) return false;
    char chunk[65536];
    while (true) {
      const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fd.reset();
        return false;
      }
      into.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }

  // read_more for the output, which close_stdout can end while it waits.
  bool read_more_stdout(std::string& into) {
    while (out_.valid() && wake_read_.valid()) {
      pollfd watched[2] = {{out_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (watched[1].revents != 0) {
        out_.reset();
        return false;
      }
      if (watched[0].revents != 0) break;
    }
    return read_more(out_, into);
  }

  static std::string read_all(Fd& fd, LineBuffer& buffer) {
    return read_buffered_to_end(buffer, [&fd](std::string& into) { return read_more(fd, into); });
  }

  static std::optional<core::Result<std::string>> read_line(Fd& fd, LineBuffer& buffer) {
    return next_buffered_line(buffer, [&fd](std::string& into) { return read_more(fd, into); });
  }

  pid_t pid_;
  std::mutex in_mutex_;
  Fd in_;
  Fd out_;
  Fd err_;
  LineBuffer out_buffer_;
  LineBuffer err_buffer_;
  Fd wake_read_;
  Fd wake_write_;
  bool group_leader_;
  std::mutex wait_mutex_;
  std::optional<CompletedProcess> outcome_;
};

// The pipes and files that the child's three standard streams are connected to.
struct ChildStreams {
  Fd child_in, child_out, child_err;     // the child's ends (-1: inherit)
  Fd parent_in, parent_out, parent_err;  // the parent's ends of pipes
};

core::Result<Fd> open_output(OutputMode mode, const std::string& file, Fd& parent_end) {
  switch (mode) {
    case OutputMode::Inherit:
      return Fd();
    case OutputMode::Discard: {
      const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (fd < 0) return core::fail(system_error_text(errno));
      return Fd(fd);
    }
    case OutputMode::AppendToFile: {
      // The logs' appender: opened without waiting, and a regular file only.
      const core::AppendOnlyFile log(file);
      if (!log.is_open()) {
        return core::fail(log.open_error() != 0 ? system_error_text(log.open_error()) : std::string(kNotARegularFile));
      }
      const int fd = ::fcntl(static_cast<int>(log.handle()), F_DUPFD_CLOEXEC, 0);
      if (fd < 0) return core::fail(system_error_text(errno));
      return Fd(fd);
    }
    case OutputMode::Capture:
    case OutputMode::Pipe: {
      Fd child_end;
      if (!make_pipe(parent_end, child_end)) return core::fail(system_error_text(errno));
      return child_end;
    }
  }
  return Fd();
}

core::Result<ChildStreams> open_streams(const ProcessSpec& spec, InputMode in, OutputMode out_mode,
                                        OutputMode err_mode) {
  ChildStreams s;
  switch (in) {
    case InputMode::Inherit:
      break;
    case InputMode::Empty: {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) return core::fail(system_error_text(errno));
      s.child_in.reset(fd);
      break;
    }
    case InputMode::Text:
    case InputMode::Pipe:
      if (!make_pipe(s.child_in, s.parent_in)) return core::fail(system_error_text(errno));
      break;
  }
  auto out = open_output(out_mode, spec.stdout_file, s.parent_out);
  if (!out.ok()) return out.failure();
  s.child_out = std::move(out.value());
  auto err = open_output(err_mode, spec.stderr_file, s.parent_err);
  if (!err.ok()) return err.failure();
  s.child_err = std::move(err.value());
  return s;
}

// The child is started by posix_spawn, which glibc builds on vfork semantics: the child borrows
// this process's memory until it has started the program, so no page table is copied and none
// torn down again. Copying them is what makes fork() slow in a large process with many threads
// (the desktop application with its web engine), and forks from several threads serialise there.
class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Every step's error number, or 0.
  int prepare(const ChildStreams& streams, const std::string& working_dir, bool new_group) {
    int failed = 0;
    auto step = [&failed](int result) {
      if (failed == 0) failed = result;
    };
    auto attach = [&](const Fd& fd, int target) {
      // dup2 onto the same number clears close-on-exec, as the child needs.
      if (fd.valid()) step(::posix_spawn_file_actions_adddup2(&actions_, fd.get(), target));
    };
    attach(streams.child_in, 0);
    attach(streams.child_out, 1);
    attach(streams.child_err, 2);
    if (!working_dir.empty()) step(::posix_spawn_file_actions_addchdir_np(&actions_, working_dir.c_str()));
    // Descriptors that the parent itself inherited without close-on-exec would reach the child
    // too: the child gets its three standard streams and nothing else.
    step(::posix_spawn_file_actions_addclosefrom_np(&actions_, 3));

    // The program starts with default signal handling and no blocked signals, whatever the
    // starting thread had.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none, defaults;
    ::sigemptyset(&none);
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGPIPE);
    step(::posix_spawnattr_setsigmask(&attributes_, &none));
    step(::posix_spawnattr_setsigdefault(&attributes_, &defaults));
    if (new_group) {
      flags |= POSIX_SPAWN_SETPGROUP;
      step(::posix_spawnattr_setpgroup(&attributes_, 0));
    }
    step(::posix_spawnattr_setflags(&attributes_, flags));
    return failed;
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attributes() const { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// What a child started to end with the program is given between its fork and its exec: plain
// values and descriptors only, since only async-signal-safe calls may run there.
struct TiedChildPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  int streams[3] = {-1, -1, -1};  // the child's standard streams; -1: the parent's own
  const char* working_dir = nullptr;
  bool group = false;
  pid_t parent = 0;
  int status_fd = -1;             // receives the error number of a failed step
  unsigned highest_fd = 0;        // for closing descriptors where close_range is missing
};

// Sends a failed step's error number to the parent and ends the child.
[[noreturn]] void end_tied_start(int status_fd, int error) {
  while (::write(status_fd, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// The child side, from fork to exec: the steps that posix_spawn takes for the other children,
// then the parent-death signal. A failed step sends its error number and ends the child.
[[noreturn]] void exec_tied_child(const TiedChildPlan& plan) {
  const auto fail_with = [&plan](int error) { end_tied_start(plan.status_fd, error); };
  // Signals stay blocked until the exec (the starter blocks them all); a handler of the program
  // must not run here once they are unblocked. Ignored ones stay ignored, as an exec keeps them,
  // except SIGPIPE, which the program ignores for itself alone.
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction current = {};
    if (::sigaction(number, nullptr, &current) != 0) continue;
    if (number == SIGPIPE || (current.sa_handler != SIG_IGN && current.sa_handler != SIG_DFL)) {
      (void)::sigaction(number, &default_action, nullptr);
    }
  }
  for (int target = 0; target < 3; ++target) {
    const int fd = plan.streams[target];
    if (fd < 0) continue;
    // Onto the same number: only close-on-exec is cleared, as dup2 would.
    if (fd == target ? ::fcntl(fd, F_SETFD, 0) < 0 : ::dup2(fd, target) < 0) fail_with(errno);
  }
  if (plan.working_dir != nullptr && ::chdir(plan.working_dir) != 0) fail_with(errno);
  // The three standard streams and the status pipe, nothing else.
  const unsigned status = static_cast<unsigned>(plan.status_fd);
  const auto close_between = [&plan](unsigned first, unsigned last) {
    if (first > last) return;
    if (::close_range(first, last, 0) == 0) return;
    for (unsigned fd = first; fd <= last && fd <= plan.highest_fd; ++fd) ::close(static_cast<int>(fd));
  };
  close_between(3, status - 1);
  close_between(status + 1, ~0U);
  if (plan.group && ::setpgid(0, 0) != 0) fail_with(errno);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_with(errno);
  // The program may have ended before the signal was asked for; then it will never come.
  if (::getppid() != plan.parent) ::_exit(127);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execve(plan.program, plan.argv, plan.envp);
  end_tied_start(plan.status_fd, errno);
}

// The one thread that starts the children which end with the program: their parent-death signal
// comes when the thread that started them ends, so it must be a thread that lasts as long as the
// program. It takes no signals, so its children start with all of them blocked.
class LastingStarter {
 public:
  static LastingStarter& instance() {
    static auto* starter = new LastingStarter;  // never destroyed: the thread outlives main
    return *starter;
  }

  core::Result<pid_t> run(std::function<core::Result<pid_t>()> job) {
    std::packaged_task<core::Result<pid_t>()> task(std::move(job));
    auto outcome = task.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(task));
    }
    changed_.notify_one();
    return outcome.get();
  }

 private:
  LastingStarter() {
    std::thread([this] {
      sigset_t all;
      ::sigfillset(&all);
      ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
      while (true) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !jobs_.empty(); });
        auto task = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        task();
      }
    }).detach();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::packaged_task<core::Result<pid_t>()>> jobs_;
};

// Forks and execs the child on the lasting thread; its id, or the error number of the step that
// failed (the child is then reaped here).
core::Result<pid_t> start_tied_to_program(TiedChildPlan plan) {
  return LastingStarter::instance().run([plan]() mutable -> core::Result<pid_t> {
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return core::fail(system_error_text(errno));
    Fd status_read(pipe_ends[0]);
    Fd status_write(pipe_ends[1]);
    // Above the standard streams, whatever this process left open.
    if (status_write.get() < 3) status_write.reset(::fcntl(status_write.get(), F_DUPFD_CLOEXEC, 3));
    if (!status_write.valid()) return core::fail(system_error_text(errno));
    struct rlimit limit {};
    plan.highest_fd = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                          ? static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur, 1U << 20))
                          : 1U << 16;
    plan.parent = ::getpid();
    plan.status_fd = status_write.get();
    const pid_t pid = ::fork();
    if (pid < 0) return core::fail(system_error_text(errno));
    if (pid == 0) exec_tied_child(plan);
    // As the child does: whichever comes first, the group exists before anyone signals it.
    if (plan.group) (void)::setpgid(pid, pid);
    status_write.reset();
    int error = 0;
    ssize_t got = 0;
    do {
      got = ::read(status_read.get(), &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof error)) return pid;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return core::fail(system_error_text(error));
  });
}

// The modes of the three streams, which run_process narrows from the description's, and whether
// the child leads a group of its own whatever the description says.
struct StreamModes {
  InputMode in;
  OutputMode out, err;
  bool group = false;
};

core::Result<std::unique_ptr<PosixChild>> start(const ProcessSpec& spec, const StreamModes& modes) {
  // Before anything else: the system would cut such a text at its NUL.
  if (auto refused = refuse_nul_in_command_line(spec); !refused.ok()) return refused.failure();
  const std::vector<std::string> environment = build_environment(spec);
  auto program = resolve_program(spec.program, environment);
  if (!program.ok()) return program.failure();
  if (!spec.working_dir.empty()) {
    struct stat info {};
    if (::stat(spec.working_dir.c_str(), &info) != 0) return core::fail(system_error_text(errno));
    if (!S_ISDIR(info.st_mode)) return core::fail(system_error_text(ENOTDIR));
  }
  auto streams = open_streams(spec, modes.in, modes.out, modes.err);
  if (!streams.ok()) return streams.failure();
  ChildStreams& s = streams.value();

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& arg : spec.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  const bool group = spec.new_process_group || modes.group;
  pid_t pid = 0;
  if (spec.end_with_program) {
    TiedChildPlan plan;
    plan.program = program.value().c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.streams[0] = s.child_in.get();
    plan.streams[1] = s.child_out.get();
    plan.streams[2] = s.child_err.get();
    plan.working_dir = spec.working_dir.empty() ? nullptr : spec.working_dir.c_str();
    plan.group = group;
    auto started = start_tied_to_program(plan);
    if (!started.ok()) return started.failure();
    pid = started.value();
  } else {
    SpawnSetup setup;
    if (const int failed = setup.prepare(s, spec.working_dir, group); failed != 0) {
      return core::fail(system_error_text(failed));
    }
    // Failures of the child's own steps (chdir, exec) come back as the result; glibc reaps such
    // a child itself.
    const int failed = ::posix_spawn(&pid, program.value().c_str(), setup.actions(), setup.attributes(),
                                     argv.data(), envp.data());
    if (failed != 0) return core::fail(system_error_text(failed));
  }
  return std::make_unique<PosixChild>(pid, std::move(s.parent_in), std::move(s.parent_out),
                                      std::move(s.parent_err), group);
}

// A parent writing to a child that closed its input must not be ended by SIGPIPE.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

std::string system_error_text(int error_number) {
  char buffer[256];
  const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

core::Result<std::unique_ptr<ChildProcess>> spawn_unlisted_process(const ProcessSpec& spec) {
  ignore_sigpipe_once();
  Fd wake_read, wake_write;
  if (spec.stdout_mode == OutputMode::Pipe && !make_pipe(wake_read, wake_write)) {
    return core::fail(system_error_text(errno));
  }
  auto child = start(spec, {spec.stdin_mode, spec.stdout_mode, spec.stderr_mode});
  if (!child.ok()) return child.failure();
  child.value()->set_stdout_closer(std::move(wake_read), std::move(wake_write));
  if (spec.stdin_mode == InputMode::Text) {
    // What fits into the pipe is written at once; only a longer text gets a thread of its own,
    // so that a child that writes before it has read all of its input cannot stall this call.
    // The thread owns the pipe end and outlives the handle.
    Fd in = child.value()->take_stdin();
    const int flags = ::fcntl(in.get(), F_GETFL);
    ::fcntl(in.get(), F_SETFL, flags | O_NONBLOCK);
    const ssize_t n = ::write(in.get(), spec.stdin_text.data(), spec.stdin_text.size());
    const std::size_t written = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (written < spec.stdin_text.size() && (n >= 0 || errno == EAGAIN)) {
      ::fcntl(in.get(), F_SETFL, flags);
      std::thread([in = std::move(in), text = spec.stdin_text.substr(written)] {
        write_all(in.get(), text.data(), text.size());
      }).detach();
    }
  }
  return std::unique_ptr<ChildProcess>(std::move(child.value()));
}

core::Result<CompletedProcess> run_process(const ProcessSpec& spec) {
  ignore_sigpipe_once();
  // The caller of run_process holds no handle, so pipes it asked for are read here too.
  // The child leads a group, so that the exit's end reaches what it started in turn.
  const StreamModes modes{
      spec.stdin_mode == InputMode::Pipe ? InputMode::Empty : spec.stdin_mode,
      spec.stdout_mode == OutputMode::Pipe ? OutputMode::Capture : spec.stdout_mode,
      spec.stderr_mode == OutputMode::Pipe ? OutputMode::Capture : spec.stderr_mode,
      true,
  };
  auto started = start(spec, modes);
  if (!started.ok()) return started.failure();
  PosixChild& child = *started.value();
  // Listed while it runs: the exit ends it once the work under way has had its time.
  const LiveChildEntry listed(child, ChildLifetime::Completed);

  CompletedProcess result;
  child.communicate(modes.in == InputMode::Text ? std::string_view(spec.stdin_text) : std::string_view(),
                    result.stdout_bytes, result.stderr_bytes, spec.stdout_sink, result.stdout_closed);
  const CompletedProcess status = child.reap();
  result.exit_code = status.exit_code;
  result.signal = status.signal;
  return result;
}

}  // namespace platform
