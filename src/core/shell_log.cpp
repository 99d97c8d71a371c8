#include "core/shell_log.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/append_file.h"
#include "core/home_dir.h"
#include "core/paths.h"

namespace core {

std::string format_log_line(std::chrono::system_clock::time_point time, std::uint32_t sequence,
                            std::string_view message) {
  using namespace std::chrono;
  // Milliseconds are truncated; a clock before the epoch counts as the epoch itself.
  const auto since_epoch = duration_cast<milliseconds>(time.time_since_epoch()).count();
  const long long millis = since_epoch < 0 ? 0 : since_epoch;
  const long long of_day = millis % (24LL * 60 * 60 * 1000);
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%02lld:%02lld:%02lld.%03lld #%04u ", of_day / 3600000,
                of_day / 60000 % 60, of_day / 1000 % 60, of_day % 1000,
                static_cast<unsigned>(sequence));
  std::string line(stamp);
  line.reserve(line.size() + message.size() + 1);
  // Messages carry outside text (a login, a path, a name): a control character is written as
  // an escape, so that one call writes one line and nothing can forge another.
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      line.push_back(c);
    } else if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\t') {
      line += "\\t";
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(byte));
      line += escape;
    }
  }
  line.push_back('\n');
  return line;
}

ShellLog::ShellLog(FolderSource folder, Clock clock, std::uint32_t first_sequence)
    : folder_(std::move(folder)), clock_(std::move(clock)), next_(first_sequence) {}

bool ShellLog::append(std::string_view message) {
  try {
    const std::filesystem::path folder = utf8_path(folder_());
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    AppendOnlyFile file(folder / utf8_path(kShellLogFileName));
    if (!file.is_open()) return false;
    const auto now = clock_ ? clock_() : std::chrono::system_clock::now();
    const std::uint32_t sequence = next_.fetch_add(1);  // unsigned: wraps after its maximum
    file.append(format_log_line(now, sequence, message));
    return true;
  } catch (...) {
    // The log never fails its caller: an allocation or path failure only loses the line.
    return false;
  }
}

void append_log_line(std::string_view message) {
  static ShellLog log(&kel_home_dir);
  log.append(message);
}

}  // namespace core
