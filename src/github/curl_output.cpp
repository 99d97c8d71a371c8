/*
 * Takes apart what one curl run printed, the answer with its status and the error text.
 */
#include "github/curl_output.h"

#include "core/text.h"
#include "github/unsigned_decimal.h"

namespace github {

CurlOutput split_curl_output(std::string_view output) {
  // Searched from the end, since a body may hold line feeds of its own: "{\n}\n200" gives the body
  // "{\n}" and status 200.
  const auto last = output.rfind('\n');
  if (last == std::string_view::npos) return {0, std::string(output)};
  return {static_cast<std::uint16_t>(parse_unsigned_decimal(output.substr(last + 1), 65535)),
          std::string(output.substr(0, last))};
}

std::string curl_error_line(std::string_view errors) {
  std::string numbered;
  std::string last;
  for (const auto& line : core::output_lines(errors)) {
    const std::string_view text = core::trim(line);
    if (text.empty()) continue;
    last = std::string(text);
    if (text.starts_with("curl: (")) numbered = last;
  }
  return numbered.empty() ? last : numbered;
}

}  // namespace github
