#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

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

// The child's environment: the parent's, minus the removals, then the additions in order.
std::vector<std::string> build_environment(const ProcessSpec& spec) {
  std::map<std::string, std::string> values;
  std::vector<std::string> order;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    const auto eq = text.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    std::string name(text.substr(0, eq));
    if (values.emplace(name, std::string(text.substr(eq + 1))).second) order.push_back(name);
  }
  for (const auto& name : spec.env_remove) values.erase(name);
  for (const auto& [name, value] : spec.env_set) {
    if (!values.count(name)) order.push_back(name);
    values[name] = value;
  }
  std::vector<std::string> result;
  for (const auto& name : order) {
    auto found = values.find(name);
    if (found != values.end()) {
      result.push_back(name + "=" + found->second);
      values.erase(found);
    }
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

  std::string read_all_stdout() override { return read_all(out_, out_buffer_); }
  std::string read_all_stderr() override { return read_all(err_, err_buffer_); }
  std::optional<std::string> read_stdout_line() override { return read_line(out_, out_buffer_); }
  std::optional<std::string> read_stderr_line() override { return read_line(err_, err_buffer_); }

  core::Status kill() override {
    // The child is reaped only under this lock, so its id cannot have been reused here.
    std::lock_guard lock(wait_mutex_);
    if (outcome_) return core::ok_status();
    if (::kill(pid_, SIGKILL) != 0) return core::fail(system_error_text(errno));
    return core::ok_status();
  }

  core::Status kill_group() override {
    if (!group_leader_) return kill();
    // The group outlives its leader when the leader has already ended; kill it regardless.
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
  static std::string read_all(Fd& fd, std::string& buffer) {
    std::string result = std::move(buffer);
    buffer.clear();
    if (!fd.valid()) return result;
    char chunk[65536];
    while (true) {
      const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.append(chunk, static_cast<std::size_t>(n));
    }
    fd.reset();
    return result;
  }

  static std::optional<std::string> read_line(Fd& fd, std::string& buffer) {
    while (true) {
      const auto nl = buffer.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return line;
      }
      if (!fd.valid()) {
        if (buffer.empty()) return std::nullopt;
        std::string line = std::move(buffer);
        buffer.clear();
        return line;
      }
      char chunk[8192];
      const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fd.reset();
        continue;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_;
  std::mutex in_mutex_;
  Fd in_;
  Fd out_;
  Fd err_;
  std::string out_buffer_;
  std::string err_buffer_;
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
      const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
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

core::Result<ChildStreams> open_streams(const ProcessSpec& spec) {
  ChildStreams s;
  switch (spec.stdin_mode) {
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
  auto out = open_output(spec.stdout_mode, spec.stdout_file, s.parent_out);
  if (!out.ok()) return out.failure();
  s.child_out = std::move(out.value());
  auto err = open_output(spec.stderr_mode, spec.stderr_file, s.parent_err);
  if (!err.ok()) return err.failure();
  s.child_err = std::move(err.value());
  return s;
}

// Descriptors the parent itself inherited without close-on-exec would reach the child too; every
// descriptor above the three standard streams is marked so that the child gets none of them.
// Runs in the forked child, so only system calls.
void mark_inherited_close_on_exec() {
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (long fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) {
    const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
    if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
  }
}

core::Result<std::unique_ptr<PosixChild>> start(const ProcessSpec& spec) {
  const std::vector<std::string> environment = build_environment(spec);
  auto program = resolve_program(spec.program, environment);
  if (!program.ok()) return program.failure();
  if (!spec.working_dir.empty()) {
    struct stat info {};
    if (::stat(spec.working_dir.c_str(), &info) != 0) return core::fail(system_error_text(errno));
    if (!S_ISDIR(info.st_mode)) return core::fail(system_error_text(ENOTDIR));
  }
  auto streams = open_streams(spec);
  if (!streams.ok()) return streams.failure();
  ChildStreams& s = streams.value();

  std::vector<std::string> argv_text;
  argv_text.push_back(spec.program);
  for (const auto& arg : spec.args) argv_text.push_back(arg);
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = environment;
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // The exec failure travels back to the parent through a close-on-exec pipe.
  Fd status_read, status_write;
  if (!make_pipe(status_read, status_write)) return core::fail(system_error_text(errno));

  const pid_t pid = ::fork();
  if (pid < 0) return core::fail(system_error_text(errno));
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    if (spec.new_process_group) ::setpgid(0, 0);
    // The program starts with default signal handling, whatever the forking thread had.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &default_action, nullptr);
    sigset_t no_signals;
    ::sigemptyset(&no_signals);
    ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
    auto attach = [](int fd, int target) {
      if (fd >= 0) {
        if (::dup2(fd, target) < 0) return false;
        if (fd == target) ::fcntl(target, F_SETFD, 0);
      }
      return true;
    };
    int err_number = 0;
    const bool attached = attach(s.child_in.get(), 0) && attach(s.child_out.get(), 1) &&
                          attach(s.child_err.get(), 2);
    if (attached) mark_inherited_close_on_exec();
    if (!attached) {
      err_number = errno;
    } else if (!spec.working_dir.empty() && ::chdir(spec.working_dir.c_str()) != 0) {
      err_number = errno;
    } else {
      ::execve(program.value().c_str(), argv.data(), envp.data());
      err_number = errno;
    }
    ssize_t ignored = ::write(status_write.get(), &err_number, sizeof err_number);
    (void)ignored;
    ::_exit(127);
  }
  if (spec.new_process_group) ::setpgid(pid, pid);  // closes the race with the child's own call
  status_write.reset();
  s.child_in.reset();
  s.child_out.reset();
  s.child_err.reset();

  int child_error = 0;
  ssize_t n;
  do {
    n = ::read(status_read.get(), &child_error, sizeof child_error);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof child_error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return core::fail(system_error_text(child_error));
  }
  return std::make_unique<PosixChild>(pid, std::move(s.parent_in), std::move(s.parent_out),
                                      std::move(s.parent_err), spec.new_process_group);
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

core::Result<std::unique_ptr<ChildProcess>> spawn_process(const ProcessSpec& spec) {
  ignore_sigpipe_once();
  auto child = start(spec);
  if (!child.ok()) return child.failure();
  if (spec.stdin_mode == InputMode::Text) {
    // A thread of its own writes the text, so a child that writes to a pipe before it has read
    // all of its input cannot stall this call; it owns the pipe end and outlives the handle.
    std::thread([in = child.value()->take_stdin(), text = spec.stdin_text] {
      write_all(in.get(), text.data(), text.size());
    }).detach();
  }
  return std::unique_ptr<ChildProcess>(std::move(child.value()));
}

core::Result<CompletedProcess> run_process(const ProcessSpec& spec) {
  ignore_sigpipe_once();
  // The caller of run_process holds no handle, so pipes it asked for are read here too.
  ProcessSpec piped = spec;
  if (piped.stdin_mode == InputMode::Pipe) piped.stdin_mode = InputMode::Empty;
  if (piped.stdout_mode == OutputMode::Pipe) piped.stdout_mode = OutputMode::Capture;
  if (piped.stderr_mode == OutputMode::Pipe) piped.stderr_mode = OutputMode::Capture;

  auto started = start(piped);
  if (!started.ok()) return started.failure();
  PosixChild& child = *started.value();

  // Input is fed and both outputs drained at the same time, so no pipe fills up and stalls.
  CompletedProcess result;
  std::thread writer;
  if (piped.stdin_mode == InputMode::Text) {
    writer = std::thread([&child, &piped] {
      child.write_stdin(piped.stdin_text);
      child.close_stdin();
    });
  }
  std::thread err_reader;
  if (piped.stderr_mode == OutputMode::Capture) {
    err_reader = std::thread([&child, &result] { result.stderr_bytes = child.read_all_stderr(); });
  }
  if (piped.stdout_mode == OutputMode::Capture) result.stdout_bytes = child.read_all_stdout();
  if (err_reader.joinable()) err_reader.join();
  if (writer.joinable()) writer.join();
  const CompletedProcess status = child.wait();
  result.exit_code = status.exit_code;
  result.signal = status.signal;
  return result;
}

std::thread start_line_reader(ChildProcess& child, ChildStream stream,
                              std::function<void(std::string line)> on_line,
                              std::function<void()> on_end) {
  return std::thread([&child, stream, on_line = std::move(on_line), on_end = std::move(on_end)] {
    while (true) {
      auto line = stream == ChildStream::Stdout ? child.read_stdout_line() : child.read_stderr_line();
      if (!line) break;
      if (!line->empty() && line->back() == '\r') line->pop_back();
      if (on_line) on_line(std::move(*line));
    }
    if (on_end) on_end();
  });
}

}  // namespace platform
