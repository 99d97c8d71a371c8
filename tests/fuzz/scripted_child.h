#pragma once
// A child process that exists only in memory: its standard output is a fixed text, handed out
// line by line by the process layer's own splitting (at line feeds, a last line without one
// still a line), and what is written to its standard input is kept. It lets the readers of a
// child's output run on fuzzed bytes without starting a program.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/buffered_stream.h"
#include "platform/process.h"

namespace fuzz {

class ScriptedChild final : public platform::ChildProcess {
 public:
  explicit ScriptedChild(std::string_view output) : output_(output) {}

  /// Every text written to standard input, one entry per write.
  const std::vector<std::string>& written() const { return written_; }

  std::int64_t pid() const override { return 1; }
  bool write_stdin(const std::string& text) override {
    written_.push_back(text);
    return true;
  }
  void close_stdin() override {}
  std::string read_all_stdout() override {
    return platform::read_buffered_to_end(buffer_, [this](std::string& into) { return read_more(into); });
  }
  std::string read_all_stderr() override { return {}; }
  std::optional<core::Result<std::string>> read_stdout_line() override {
    return platform::next_buffered_line(buffer_, [this](std::string& into) { return read_more(into); });
  }
  std::optional<core::Result<std::string>> read_stderr_line() override { return std::nullopt; }
  core::Status kill() override { return core::ok_status(); }
  core::Status kill_group() override { return core::ok_status(); }
  void close_stdout() override {}
  platform::CompletedProcess wait() override { return exited(); }
  std::optional<platform::CompletedProcess> try_wait() override { return exited(); }

 private:
  static platform::CompletedProcess exited() {
    platform::CompletedProcess done;
    done.exit_code = 0;
    return done;
  }

  // The whole output comes as one chunk, then the stream's end: the lines are split by the
  // process layer's own code.
  bool read_more(std::string& into) {
    if (delivered_) return false;
    delivered_ = true;
    into.append(output_);
    return true;
  }

  std::string_view output_;
  bool delivered_ = false;
  platform::LineBuffer buffer_;
  std::vector<std::string> written_;
};

/// The lines that a reader of `output` sees: split at line feeds, a last line without a line
/// feed kept, none after a final one, and one carriage return at the end of each removed.
inline std::vector<std::string> child_lines(std::string_view output) {
  std::vector<std::string> lines;
  ScriptedChild child(output);
  while (auto read = child.read_stdout_line()) {
    if (!read->ok()) break;  // a fuzzed text never holds a line that long
    std::string& line = read->value();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace fuzz
