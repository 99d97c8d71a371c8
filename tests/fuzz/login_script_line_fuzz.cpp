// The ChatGPT login script's output: each line read on its own, and the reader's handling of a
// whole output (the echo, the links, the last result), run over a child that exists only in
// memory.
#include <string>
#include <vector>

#include "accounts/login_script.h"
#include "accounts/login_script_line.h"
#include "accounts/sign_in.h"
#include "core/text.h"
#include "fuzz_support.h"
#include "scripted_child.h"

namespace {

bool is_trimmed(std::string_view text) { return core::trim(text) == text; }

bool same_outcome(const core::Result<std::string>& a, const core::Result<std::string>& b) {
  return a.ok() == b.ok() && (a.ok() ? a.value() == b.value() : a.error() == b.error());
}

// One line as the reader hands it over: valid UTF-8.
void check_line(std::string_view line) {
  const accounts::LoginScriptLine parsed = accounts::parse_login_script_line(line);
  fuzz::expect(!(parsed.link && parsed.outcome), "a line with both a link and a result");
  if (parsed.link) {
    const std::string& link = *parsed.link;
    fuzz::expect(core::is_valid_utf8(link) && is_trimmed(link) && line.find(link) != std::string_view::npos,
                 "a link that is not trimmed text of its line");
    if (core::starts_with(line, "URL ")) {
      fuzz::expect(link == core::trim(line.substr(4)), "a URL line's link is not its trimmed rest");
    } else {
      fuzz::expect(core::starts_with(line, "DEVICE ") && core::split_at_white_space(line.substr(7)).front() == link,
                   "a device link is not the first word of a DEVICE line");
    }
  }
  if (parsed.outcome) {
    const auto& outcome = *parsed.outcome;
    fuzz::expect(outcome.ok() == core::starts_with(line, "OK "), "an outcome from a line that is no OK or ERR");
    const std::string& message = outcome.ok() ? outcome.value() : outcome.error();
    fuzz::expect(core::is_valid_utf8(message), "a result that is not UTF-8");
    if (message != accounts::oauth_port_busy_text()) {
      fuzz::expect(is_trimmed(message) && line.find(message) != std::string_view::npos,
                   "a result that is not the trimmed rest of its line");
      fuzz::expect(outcome.ok() || (message.find("already in use") == std::string::npos &&
                                    message.find("EADDRINUSE") == std::string::npos),
                   "a busy port not reported as such");
    }
  }
  const bool prefixed = core::starts_with(line, "URL ") || core::starts_with(line, "DEVICE ") ||
                        core::starts_with(line, "OK ") || core::starts_with(line, "ERR ");
  if (!prefixed) fuzz::expect(!parsed.link && !parsed.outcome, "a line without a known prefix acted on");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output = fuzz::as_text(data, size);
  const std::vector<std::string> lines = fuzz::child_lines(output);

  // The reader promises, up to the first line that is not UTF-8: every line echoed, every link
  // given to the callback before the browser, the last result line the outcome.
  std::vector<std::string> expected_events;
  core::Result<std::string> expected_outcome = core::fail(accounts::kNoResultText);
  for (const auto& line : lines) {
    if (!core::is_valid_utf8(line)) break;
    check_line(line);
    expected_events.push_back("echo [chatgpt-login] " + line);
    const auto parsed = accounts::parse_login_script_line(line);
    if (parsed.link) {
      expected_events.push_back("callback " + *parsed.link);
      expected_events.push_back("open " + *parsed.link);
    }
    if (parsed.outcome) expected_outcome = *parsed.outcome;
  }

  std::vector<std::string> events;
  accounts::LoginScriptSetup setup;
  setup.print_line = [&](const std::string& line) { events.push_back("echo " + line); };
  setup.open_link = [&](const std::string& link) {
    events.push_back("open " + link);
    return core::ok_status();
  };
  fuzz::ScriptedChild child(output);
  const auto outcome = accounts::login_script_reader(
      child, [&](const std::string& link) { events.push_back("callback " + link); }, setup);
  fuzz::expect(events == expected_events, "lines echoed or links handed on wrongly");
  fuzz::expect(same_outcome(outcome, expected_outcome), "the outcome is not the last result line's");
  return 0;
}
