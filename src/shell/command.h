#pragma once
// The frame every command shares: its reply, its argument reader and its table row.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace shell {

class AppHandle;
class WindowHost;

/// The outcome of one command call: Text (a string for the page), Nothing (null) or Error.
struct CommandReply {
  enum class Kind { Text, Nothing, Error };
  Kind kind = Kind::Nothing;
  std::string text;

  static CommandReply make_text(std::string text) { return {Kind::Text, std::move(text)}; }
  static CommandReply nothing() { return {Kind::Nothing, {}}; }
  static CommandReply error(std::string text) { return {Kind::Error, std::move(text)}; }
  /// Text on success, Error with the failure's text otherwise.
  static CommandReply from(const core::Result<std::string>& result) {
    return result.ok() ? make_text(result.value()) : error(result.error());
  }
  /// The same for a result that is done with: its text is moved, not copied (replies of many MB).
  static CommandReply from(core::Result<std::string>&& result) {
    return result.ok() ? make_text(std::move(result).value()) : error(result.error());
  }
  /// Nothing on success, Error with the failure's text otherwise.
  static CommandReply from(const core::Status& status) {
    return status.ok() ? nothing() : error(status.error());
  }
  bool is_error() const { return kind == Kind::Error; }
};

/// The arguments of one call, read by camelCase key. Each reader fails with the exact text
/// "invalid args `{key}` for command `{name}`: {reason}".
class CommandArgs {
 public:
  /// `payload` is the call's JSON value; none when the call carried raw bytes instead.
  CommandArgs(std::string command, std::optional<core::Json> payload);

  const std::string& command() const { return command_; }

  core::Result<std::string> text(std::string_view key) const;
  /// Missing or null is absent; any other non-string is an error.
  core::Result<std::optional<std::string>> optional_text(std::string_view key) const;
  core::Result<bool> boolean(std::string_view key) const;
  core::Result<std::vector<std::string>> text_list(std::string_view key) const;
  core::Result<std::int64_t> int64(std::string_view key) const;
  core::Result<std::uint64_t> uint64(std::string_view key) const;
  /// Missing or null is absent; integers and floating point numbers are read as f64.
  core::Result<std::optional<double>> optional_number(std::string_view key) const;
  /// Several required texts read in the given order; the first that cannot be read fails.
  core::Result<std::vector<std::string>> texts(std::initializer_list<std::string_view> keys) const;

 private:
  std::string command_;
  std::optional<core::Json> payload_;
};

/// What a command gets beside its arguments. `app` is the running application's handle
/// (windows, events, clipboard); null where no application runs (the command driver).
struct CommandContext {
  AppHandle* app = nullptr;
  /// The auxiliary windows of the running application; null where none run.
  WindowHost* windows = nullptr;
};

/// One command: reads its arguments, does its work (it may block: it runs on a pool thread)
/// and returns its reply.
using CommandFunction = std::function<CommandReply(const CommandArgs&, const CommandContext&)>;

/// One row of the command table.
struct CommandEntry {
  std::string name;
  CommandFunction run;
};

using CommandTable = std::vector<CommandEntry>;

}  // namespace shell
