#pragma once
// The six speaker commands: each one GET on a path under "/xiaoai-notify/" of the agent
// server, whose answer body goes to the page unchanged.

#include <optional>
#include <string>
#include <string_view>

#include "shell/command.h"

namespace accounts {

/// The text's UTF-8 bytes with A-Z, a-z, 0-9 and "-._~" kept and every other byte written as
/// "%" and two upper-case hexadecimal digits.
std::string speaker_text_encoding(std::string_view text);

/// "/xiaoai-notify/say?text={encoded}", then "&volume={whole}" only for a volume from 0 to 100
/// (truncated towards zero). `text` is already trimmed.
std::string say_path(std::string_view text, std::optional<double> volume);

/// The speaker commands as {name, function} rows.
shell::CommandTable speaker_command_rows();

}  // namespace accounts
