/*
 * Backs the console key modes: list_keys, set_key and delete_key describe their outcome in a
 * ConsoleReport and print nothing, and print_report then writes it and yields the exit code.
 * Setting and deleting check the name against the managed list before a credential entry is
 * opened, so an unknown name never reaches the store. The messages built here carry key names, not
 * key values.
 */
#include "shell/key_tools.h"

#include <cstdio>

#include "core/text.h"
#include "platform/credential_store.h"
#include "platform/system_names.h"
#include "shell/credentials.h"

namespace shell {
namespace {

// Success goes to standard output with exit code 0; failure below goes to standard error with 1.
ConsoleReport success(std::string line) { return ConsoleReport{{std::move(line)}, {}, 0}; }
ConsoleReport failure(std::string line) { return ConsoleReport{{}, {std::move(line)}, 1}; }

// Argument text echoed back in a message; arbitrary bytes would break the UTF-8 output.
std::string shown(std::string_view text) { return core::lossy_utf8(text); }

}  // namespace

std::string managed_key_list_text() {
  std::string list = "[";
  for (std::size_t i = 0; i < kManagedKeyNames.size(); ++i) {
    if (i > 0) list += ", ";
    list += '"';
    list += kManagedKeyNames[i];
    list += '"';
  }
  list += "]";
  return list;
}

ConsoleReport list_keys() {
  auto keys = read_managed_api_keys();
  if (!keys) return failure("读取失败：" + keys.error());
  // An empty store is a success, unlike one that cannot be read.
  if (keys->empty()) return success("（尚未配置任何密钥）");
  ConsoleReport report;
  for (const auto& key : *keys) report.out_lines.push_back(key.name + "=***");
  return report;
}

ConsoleReport set_key(std::string_view argument) {
  // Splitting at the first "=" keeps later ones in the value: "NAME=a=b" stores "a=b".
  const auto equals = argument.find('=');
  if (equals == std::string_view::npos) {
    // The argument is not echoed: without "=" it may be a bare key value.
    return failure("格式应为 --set-key NAME=value，NAME ∈ " + managed_key_list_text());
  }
  const std::string_view name = argument.substr(0, equals);
  if (!is_managed_key_name(name)) {
    return failure("未知的密钥名 " + shown(name) + "，可选：" + managed_key_list_text());
  }
  auto entry = open_credential_entry(name);
  if (!entry) return failure("打开凭据失败：" + entry.error());
  std::string_view value = argument.substr(equals + 1);
  // Text that is not UTF-8 cannot be trimmed; the store refuses it with its own text.
  if (core::is_valid_utf8(value)) value = core::trim(value);
  const auto written = entry->write(value);
  if (!written) return failure("保存失败：" + written.error());
  return success("已保存 " + std::string(name) + " 到 " + platform::credential_store_name());
}

ConsoleReport delete_key(std::string_view name) {
  if (!is_managed_key_name(name)) return failure("未知的密钥名 " + shown(name));
  auto entry = open_credential_entry(name);
  if (!entry) return failure("打开凭据失败：" + entry.error());
  const auto removed = entry->remove();
  if (removed) return success("已删除 " + std::string(name));
  // A missing entry ends with exit code 0, so a deletion can be repeated.
  if (platform::is_no_credential(removed.error())) return success(std::string(name) + " 本就不存在");
  return failure("删除失败：" + removed.error());
}

int print_report(const ConsoleReport& report) {
  for (const auto& line : report.out_lines) {
    // Written by length, so "%" and zero bytes pass through unchanged.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  for (const auto& line : report.err_lines) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  }
  std::fflush(stderr);
  return report.exit_code;
}

}  // namespace shell
