#pragma once
// The shell log "desktop-tandrel.log" in the agent server's home folder.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace core {

/// Appends one numbered, time-stamped line to the shell log. Never fails towards its caller:
/// a line that cannot be written is lost (and uses no sequence number).
void append_log_line(std::string_view message);

/// The file name of the shell log inside the home folder.
inline constexpr std::string_view kShellLogFileName = "desktop-tandrel.log";

/// One log line: "HH:MM:SS.mmm #NNNN message\n" with the UTC time of day (00:00:00.000 for a
/// time before 1970) and the sequence number padded to at least four digits. Control characters
/// of the message are escaped ("\n", "\r", "\t", else "\xHH", DEL included), so the line is one.
std::string format_log_line(std::chrono::system_clock::time_point time, std::uint32_t sequence,
                            std::string_view message);

/// A shell log writer with its own sequence counter; append_log_line uses one per process.
class ShellLog {
 public:
  using FolderSource = std::function<std::string()>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  /// Writes into the folder that `folder` names at each line, stamped by `clock` (the system
  /// clock when empty), numbering from `first_sequence`.
  explicit ShellLog(FolderSource folder, Clock clock = {}, std::uint32_t first_sequence = 0);

  /// Creates the folder, opens the log for appending, writes one line whole or not at all and
  /// closes it. Returns false (and uses no number) when the file cannot be opened, a FIFO, a
  /// device or a folder at its path included; never throws.
  bool append(std::string_view message);

  /// The number the next written line will carry.
  std::uint32_t next_sequence() const { return next_.load(); }

 private:
  FolderSource folder_;
  Clock clock_;
  std::atomic<std::uint32_t> next_;
};

}  // namespace core
