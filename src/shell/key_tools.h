#pragma once
// The console key tools: list, store and delete the managed API keys in the credential store.

#include <string>
#include <string_view>
#include <vector>

namespace shell {

/// What a console mode prints and how the process ends.
struct ConsoleReport {
  std::vector<std::string> out_lines;  ///< standard output, one line each
  std::vector<std::string> err_lines;  ///< standard error, one line each
  int exit_code = 0;
  bool operator==(const ConsoleReport&) const = default;
};

/// The managed key names, each in straight double quotes, joined by ", " within brackets.
std::string managed_key_list_text();

/// "--list-keys": "NAME=***" per stored key, or "（尚未配置任何密钥）"; a store that cannot be
/// read is reported as "读取失败：{error}" with exit code 1.
ConsoleReport list_keys();

/// "--set-key NAME=value": stores the trimmed value after the first "=" under NAME.
ConsoleReport set_key(std::string_view argument);

/// "--del-key NAME": deletes NAME; a key that was never stored counts as success.
ConsoleReport delete_key(std::string_view name);

/// Writes the report's lines, each followed by a line feed, flushes both streams and returns
/// the exit code.
int print_report(const ConsoleReport& report);

}  // namespace shell
