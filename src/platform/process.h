#pragma once
// Child processes: one description, two ways to run it (to completion, or as a live child).
// Implemented in process_posix.cpp (posix_spawn) and process_win32.cpp (CreateProcessW).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/result.h"

namespace platform {

/// What the child's standard input is.
enum class InputMode {
  Empty,    ///< an empty, closed stream
  Text,     ///< `stdin_text` written whole, then closed (before any wait)
  Pipe,     ///< a pipe the caller writes to with ChildProcess::write_stdin
  Inherit,  ///< the parent's standard input
};

/// Where one of the child's output streams goes.
enum class OutputMode {
  Capture,       ///< read whole into CompletedProcess (run_process) or read by the caller
  AppendToFile,  ///< appended to the file named in the description, created when missing
  Discard,       ///< the null device
  Inherit,       ///< the parent's stream
  Pipe,          ///< a pipe read by the caller (ChildProcess::read_*, start_line_reader)
};

/// Everything needed to start one child.
struct ProcessSpec {
  std::string program;                ///< found on the search path when it holds no separator
  std::vector<std::string> args;      ///< the arguments after the program
  std::string working_dir;            ///< empty: the parent's working folder
  std::vector<std::pair<std::string, std::string>> env_set;  ///< added or replaced, in order
  std::vector<std::string> env_remove;                        ///< removed before env_set
  InputMode stdin_mode = InputMode::Empty;
  std::string stdin_text;             ///< for InputMode::Text
  OutputMode stdout_mode = OutputMode::Capture;
  OutputMode stderr_mode = OutputMode::Capture;
  std::string stdout_file;            ///< for OutputMode::AppendToFile
  std::string stderr_file;            ///< for OutputMode::AppendToFile (may equal stdout_file)
  bool no_console_window = false;     ///< Windows CREATE_NO_WINDOW; nothing to do on POSIX
  bool new_process_group = false;     ///< start the child as the leader of a process group
  /// The child ends when this program ends in any way, a crash included. POSIX: the child alone,
  /// by its parent-death signal (SIGKILL); the signal follows the thread that started the child,
  /// so such children are started by a thread that lives as long as the program. Windows: the
  /// child's job kills all it holds when its last handle closes, which the handle's destruction
  /// does too.
  bool end_with_program = false;
  /// For a captured standard output in run_process: when set, each chunk of it is handed here as
  /// it comes instead of being kept; once this answers false the output is closed and no more of
  /// it is read (the child finds its output closed on its next write).
  std::function<bool(std::string_view chunk)> stdout_sink;
};

/// The outcome of a child that ran to its end.
struct CompletedProcess {
  int exit_code = -1;         ///< the exit status; -1 when ended by a signal
  int signal = 0;             ///< the signal that ended it, 0 when it exited
  std::string stdout_bytes;   ///< captured standard output (raw bytes)
  std::string stderr_bytes;   ///< captured standard error (raw bytes)
  bool stdout_closed = false; ///< the stdout_sink closed the output before its end
  bool success() const { return signal == 0 && exit_code == 0; }
};

/// The system's text for an error number, as "No such file or directory (os error 2)".
std::string system_error_text(int error_number);

/// Refuses a description whose program, arguments or working folder hold a NUL, which a child's
/// command line cannot carry (the system would cut the text there): "参数包含空字符（NUL），无法传给
/// {program}：{argument}" or "工作目录包含空字符（NUL），无法在其中运行 {program}：{folder}", each NUL
/// shown as "\0", {program} the program's file name. Every start (run_process, spawn_process,
/// start_detached) makes this check first and starts nothing when it fails.
core::Status refuse_nul_in_command_line(const ProcessSpec& spec);

/// Starts the child, writes its input, reads captured output whole and waits for its end. The
/// child leads a process group (a job on Windows) of its own, so that ending it ends what it
/// started in turn (git's helpers and hooks). Fails only when the child cannot be started, with
/// the system's error text (or the text of refuse_nul_in_command_line).
core::Result<CompletedProcess> run_process(const ProcessSpec& spec);

/// A running child started by spawn_process. Destroying it closes its pipes but neither kills
/// nor waits for the child.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  /// The operating system's process id.
  virtual std::int64_t pid() const = 0;
  /// Writes to the child's standard input (InputMode::Pipe); false when that fails.
  virtual bool write_stdin(const std::string& text) = 0;
  /// Closes the child's standard input.
  virtual void close_stdin() = 0;
  /// Reads everything the child writes to a piped stream until it closes it (blocking).
  virtual std::string read_all_stdout() = 0;
  virtual std::string read_all_stderr() = 0;
  /// Reads one line (without its line feed) from a piped stream; none at its end. A line longer
  /// than kLineLimit (buffered_stream.h) is a failure as soon as that much of it has come, and
  /// the next read goes on after it.
  virtual std::optional<core::Result<std::string>> read_stdout_line() = 0;
  virtual std::optional<core::Result<std::string>> read_stderr_line() = 0;
  /// Closes the parent's end of the piped standard output from any thread: a read of it that is
  /// under way, and every later one, finds the end at once, even while another process still
  /// holds the output open.
  virtual void close_stdout() = 0;
  /// Ends the child at once (SIGKILL / TerminateProcess with exit code 1).
  virtual core::Status kill() = 0;
  /// Ends the child's whole process group (or job), for children started as group leaders.
  /// On POSIX only while the child is not yet reaped (by wait or try_wait): end the group
  /// first, then reap, or its processes are left alone.
  virtual core::Status kill_group() = 0;
  /// Waits for the child's end; its exit code and signal (output fields stay empty).
  virtual CompletedProcess wait() = 0;
  /// The outcome when the child has ended, none while it runs.
  virtual std::optional<CompletedProcess> try_wait() = 0;
};

/// Starts the child and returns at once. Fails with the system's error text. The child is among
/// those that end_spawned_children ends for as long as its handle lives.
core::Result<std::unique_ptr<ChildProcess>> spawn_process(const ProcessSpec& spec);

/// Starts the child and leaves it alone: a thread of its own waits for it, so that it is reaped
/// (its handle released) when it ends. Fails with the system's error text when it cannot start.
/// Such a child is handed off (a browser, an opener) and is not ended with the program.
core::Status start_detached(const ProcessSpec& spec);

/// Ends every child of spawn_process whose handle still lives and that has not been reaped: its
/// whole group (job) when it leads one, else the child. For the program's exit: no sign-in,
/// server or helper that it started outlives it.
void end_spawned_children();

/// end_spawned_children, and every child of run_process still running as well.
void end_all_children();

/// Which piped stream a line reader reads.
enum class ChildStream { Stdout, Stderr };

/// Reads the child's piped stream line by line on a thread of its own: on_line for each line
/// (without its line feed, a final carriage return removed; a line longer than kLineLimit is
/// skipped), then on_end once the stream closes.
/// The child must outlive the thread; join it before destroying the child.
std::thread start_line_reader(ChildProcess& child, ChildStream stream,
                              std::function<void(std::string line)> on_line,
                              std::function<void()> on_end = {});

}  // namespace platform
