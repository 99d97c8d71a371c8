#pragma once
// What curl printed for one GitHub request: the body, a line feed and the status that "-w" adds.

#include <cstdint>
#include <string>
#include <string_view>

namespace github {

/// The two parts of curl's output.
struct CurlOutput {
  std::uint16_t status = 0;  ///< 0 when curl wrote no valid code (no answer arrived)
  std::string body;
};

/// Splits the decoded output at its last line feed: the body before it (a line feed ending the
/// body itself stays), the status after it read as an unsigned 16-bit number (0 when it is not
/// one). Without any line feed the whole output is the body and the status is 0.
CurlOutput split_curl_output(std::string_view output);

/// curl's own account of a failed transfer in its error output: the last line that begins with
/// "curl: (" (its exit code in parentheses and the reason; advice lines may follow it), else
/// the last line that is not blank, trimmed; empty when there is none.
std::string curl_error_line(std::string_view errors);

}  // namespace github
