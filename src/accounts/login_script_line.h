#pragma once
// The lines of the ChatGPT login script's output that the program acts on. Pure: one line of
// text in, what to do out.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace accounts {

/// The outcome before the script has reported one.
inline constexpr char kNoResultText[] = "登录脚本未报告结果即退出";

/// What one output line asks of the program.
struct LoginScriptLine {
  std::optional<std::string> link;                     ///< "URL " rest, or the first word of "DEVICE "
  std::optional<core::Result<std::string>> outcome;    ///< "OK " success or "ERR " failure
};

/// Reads one line (valid UTF-8, without its line feed): prefixes "URL ", "DEVICE ", "OK ",
/// "ERR " at the very start, in this case, tested in this order. An "ERR " message that
/// contains "already in use" or "EADDRINUSE" becomes oauth_port_busy_text().
LoginScriptLine parse_login_script_line(std::string_view line);

}  // namespace accounts
