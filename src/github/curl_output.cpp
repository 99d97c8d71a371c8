#include "github/curl_output.h"

#include "github/unsigned_decimal.h"

namespace github {

CurlOutput split_curl_output(std::string_view output) {
  const auto last = output.rfind('\n');
  if (last == std::string_view::npos) return {0, std::string(output)};
  return {static_cast<std::uint16_t>(parse_unsigned_decimal(output.substr(last + 1), 65535)),
          std::string(output.substr(0, last))};
}

}  // namespace github
