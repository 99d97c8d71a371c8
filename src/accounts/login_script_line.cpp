/*
 * Sorts one output line by its prefix into either a link or an outcome, never both; a line with no
 * known prefix leaves both unset.
 */
#include "accounts/login_script_line.h"

#include "accounts/sign_in.h"
#include "core/text.h"

namespace accounts {

LoginScriptLine parse_login_script_line(std::string_view line) {
  LoginScriptLine parsed;
  if (core::starts_with(line, "URL ")) {
    parsed.link = std::string(core::trim(line.substr(4)));
  } else if (core::starts_with(line, "DEVICE ")) {
    const auto words = core::split_at_white_space(line.substr(7));
    // "DEVICE a b" gives the link "a"; when no word follows the prefix, the link stays unset.
    if (!words.empty()) parsed.link = words.front();
  } else if (core::starts_with(line, "OK ")) {
    parsed.outcome = core::Result<std::string>(std::string(core::trim(line.substr(3))));
  } else if (core::starts_with(line, "ERR ")) {
    std::string message(core::trim(line.substr(4)));
    if (message.find("already in use") != std::string::npos || message.find("EADDRINUSE") != std::string::npos) {
      message = oauth_port_busy_text();
    }
    // A failure fills the optional too, which keeps it distinct from a line that reports nothing.
    parsed.outcome = core::Result<std::string>(core::fail(std::move(message)));
  }
  return parsed;
}

}  // namespace accounts
