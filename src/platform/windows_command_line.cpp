/*
 * Builds command-line text under two rules: arguments escape quotes and backslashes, the program
 * path is only wrapped.
 */
#include "platform/windows_command_line.h"

namespace platform {

std::wstring quote_argument_for_command_line(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // One backslash before a quote becomes three: two read back as one, the third escapes the
      // quote.
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  // The closing quote follows: undoubled, a trailing backslash would escape it.
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring quote_program_for_command_line(std::wstring_view program) {
  if (program.find_first_of(L" \t") == std::wstring_view::npos) return std::wstring(program);
  return L"\"" + std::wstring(program) + L"\"";
}

}  // namespace platform
