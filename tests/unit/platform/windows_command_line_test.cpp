/*
 * Checks the quoting that keeps one argument whole when the Windows C runtime splits a command
 * line. A table covers arguments, and two paths cover the program name, which gets quotes only
 * when it holds a blank.
 */
#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsCommandLine, QuotesWhatTheRuntimeWouldSplitOrUnescape) {
  struct Case {
    const wchar_t* argument;
    const wchar_t* quoted;
  } cases[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"two words", L"\"two words\""},
      {L"tab\there", L"\"tab\there\""},
      {L"a\\b", L"a\\b"},                              // backslashes alone are literal
      {L"ends with \\", L"\"ends with \\\\\""},         // doubled before the closing quote
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"back\\\"slash", L"\"back\\\\\\\"slash\""},     // 1 backslash + quote: 3 + quote
      {L"\\\\server\\share\\", L"\\\\server\\share\\"},  // no blank or quote: unchanged
      {L"a&b|c", L"a&b|c"},
      {L"鹿灯 Pellmar", L"\"鹿灯 Pellmar\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::quote_argument_for_command_line(c.argument), c.quoted);
  }
  // The backslashes stay single inside the quotes because none of them stands before a quote
  // character.
  EXPECT_EQ(platform::quote_program_for_command_line(L"C:\\Program Files\\node\\node.exe"),
            L"\"C:\\Program Files\\node\\node.exe\"");
  EXPECT_EQ(platform::quote_program_for_command_line(L"C:\\Windows\\System32\\cmd.exe"),
            L"C:\\Windows\\System32\\cmd.exe");
}

}  // namespace
