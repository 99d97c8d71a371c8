// Command driver: runs one command through the real dispatcher and table, as the bridge would.
//
//   pellmar-invoke [--window LABEL --origin local|URL] COMMAND [JSON-ARGS | - | --bytes]
//
// "-" reads the JSON argument from standard input, for arguments longer than a command line
// may be (a commit of thousands of selected files).
// Exit 0 with the reply on standard output as one JSON value (Text as a string, Nothing as
// null); exit 1 with the error text on standard error; exit 2 for a malformed command line.

#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/access_control.h"
#include "core/json.h"
#include "app/command_table.h"
#include "platform/standard_streams.h"
#include "shell/dispatcher.h"

namespace {

constexpr char kUsage[] =
    "usage: pellmar-invoke [--window LABEL --origin local|URL] COMMAND [JSON-ARGS | - | --bytes]";

int usage_error(const std::string& text) {
  std::cerr << text << "\n" << kUsage << "\n";
  return 2;
}

int fail(const std::string& text) {
  std::cerr << text << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  platform::use_binary_standard_streams();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> window;
  std::optional<std::string> origin;
  std::size_t at = 0;
  while (at < args.size() && (args[at] == "--window" || args[at] == "--origin")) {
    if (at + 1 >= args.size()) return usage_error(args[at] + " needs a value");
    (args[at] == "--window" ? window : origin) = args[at + 1];
    at += 2;
  }
  if (window.has_value() != origin.has_value()) return usage_error("--window and --origin go together");
  if (at >= args.size()) return usage_error("missing COMMAND");
  const std::string command = args[at++];

  std::optional<core::Json> payload = core::Json::object();
  if (at < args.size()) {
    if (args[at] == "--bytes") {
      payload.reset();
    } else {
      // Read as the bridge reads a page's call: a number out of range ("1e999999") or a text
      // nested too deep fails as a syntax error does.
      std::string text = args[at];
      if (text == "-") {
        std::ostringstream input;
        input << std::cin.rdbuf();
        text = std::move(input).str();
      }
      auto parsed = core::parse_json(text);
      if (!parsed.ok()) return fail("invalid JSON args: " + parsed.error());
      payload = std::move(parsed.value());
    }
    ++at;
  }
  if (at < args.size()) return usage_error("unexpected argument " + args[at]);

  if (window) {
    auto table = config::build_access_table();
    if (!table.ok()) return fail(table.error());
    const auto page = *origin == "local" ? config::PageOrigin::local_page() : config::PageOrigin::remote(*origin);
    if (auto allowed = config::check_call(table.value(), command, *window, page); !allowed.ok()) {
      return fail(allowed.error());
    }
  }

  shell::Dispatcher dispatcher(app::build_command_table());
  auto reply = shell::dispatch_and_wait(dispatcher, command, std::move(payload), shell::CommandContext{});
  if (!reply) return fail(shell::command_not_found_text(command));
  switch (reply->kind) {
    case shell::CommandReply::Kind::Text:
      std::cout << core::to_json_text(core::Json(reply->text)) << "\n";
      return 0;
    case shell::CommandReply::Kind::Nothing:
      std::cout << "null\n";
      return 0;
    case shell::CommandReply::Kind::Error:
      return fail(reply->text);
  }
  return 1;
}
