#pragma once
// The command line of a Windows child: one text that the child's C runtime splits into its
// arguments again. Pure text functions, so that they are tested on every system.

#include <string>
#include <string_view>

namespace platform {

/// The argument as the C runtime's splitting gives it back: unchanged when it holds no blank,
/// tab, line feed, vertical tab or double quote and is not empty; otherwise in double quotes,
/// each quote preceded by a backslash and each run of backslashes before a quote (or before the
/// closing quote) doubled.
std::wstring quote_argument_for_command_line(std::wstring_view argument);

/// The program's path at the head of a command line, where backslashes are never escapes: in
/// double quotes when it holds a blank or a tab.
std::wstring quote_program_for_command_line(std::wstring_view program);

}  // namespace platform
