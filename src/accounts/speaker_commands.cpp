/*
 * Turns speaker commands from the page into GET requests to the agent server on the port that
 * kel_port() gives. Fixed paths are bound into a function when the table is built; the commands
 * with user text first trim it, refuse an empty one and percent-encode the rest into the query.
 */
#include "accounts/speaker_commands.h"

#include <cmath>

#include "accounts/kel_http.h"
#include "core/text.h"

namespace accounts {
namespace {

shell::CommandReply get_path(const std::string& path) {
  return shell::CommandReply::from(kel_http_get(kel_port(), path));
}

// A command without arguments that asks one fixed path.
shell::CommandFunction fixed_path_command(std::string path) {
  // The function keeps its own copy of the path, since it runs after fixed_path_command has
  // returned.
  return [path = std::move(path)](const shell::CommandArgs&, const shell::CommandContext&) {
    return get_path(path);
  };
}

shell::CommandReply otp_submit_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  auto code = args.text("code");
  if (!code.ok()) return shell::CommandReply::error(code.error());
  // A view into `code`, which must outlive it.
  const std::string_view trimmed = core::trim(*code);
  if (trimmed.empty()) return shell::CommandReply::error("验证码不能为空");
  return get_path("/xiaoai-notify/login/otp?code=" + speaker_text_encoding(trimmed));
}

shell::CommandReply say_command(const shell::CommandArgs& args, const shell::CommandContext&) {
  auto text = args.text("text");
  if (!text.ok()) return shell::CommandReply::error(text.error());
  auto volume = args.optional_number("volume");
  if (!volume.ok()) return shell::CommandReply::error(volume.error());
  const std::string_view trimmed = core::trim(*text);
  if (trimmed.empty()) return shell::CommandReply::error("播报内容不能为空");
  return get_path(say_path(trimmed, *volume));
}

}  // namespace

std::string speaker_text_encoding(std::string_view text) { return core::percent_encode(text); }

std::string say_path(std::string_view text, std::optional<double> volume) {
  std::string path = "/xiaoai-notify/say?text=" + speaker_text_encoding(text);
  // A volume out of range is left out rather than refused, and NaN fails both comparisons and goes
  // the same way. The test comes before the truncation: 35.9 gives "&volume=35", while 100.5 is
  // dropped and does not become 100.
  if (volume && *volume >= 0 && *volume <= 100) {
    path += "&volume=" + std::to_string(static_cast<long long>(std::trunc(*volume)));
  }
  return path;
}

shell::CommandTable speaker_command_rows() {
  return {
      {"xiaoai_login_start", fixed_path_command("/xiaoai-notify/login/start")},
      {"xiaoai_status", fixed_path_command("/xiaoai-notify/login/status")},
      {"xiaoai_otp_submit", otp_submit_command},
      {"xiaoai_logout", fixed_path_command("/xiaoai-notify/login/logout")},
      {"xiaoai_say", say_command},
      {"xiaoai_stop", fixed_path_command("/xiaoai-notify/stop")},
  };
}

}  // namespace accounts
