// What curl printed for one GitHub request (the body, a line feed, the status that "-w" adds),
// and the lenient counts that curl and git print.
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>

#include "core/text.h"
#include "fuzz_support.h"
#include "github/ahead_behind.h"
#include "github/curl_output.h"
#include "github/unsigned_decimal.h"

namespace {

// The count read another way: std::from_chars over the trimmed text after one optional "+",
// which must take every character; 0 when it does not or the value is above `max`.
std::uint64_t reference_count(std::string_view text, std::uint64_t max) {
  std::string_view digits = core::trim(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // from_chars reads a "-" for an unsigned type too (as a failure), but "+-1" must not pass.
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return 0;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value > max) return 0;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // curl_request decodes the output as UTF-8 before it splits it.
  const std::string output = core::lossy_utf8(fuzz::as_text(data, size));

  const auto split = github::split_curl_output(output);
  const auto last = output.rfind('\n');
  if (last == std::string::npos) {
    fuzz::expect(split.status == 0 && split.body == output, "output without a line feed is not all body");
  } else {
    const std::string_view status_line = std::string_view(output).substr(last + 1);
    fuzz::expect(split.body + "\n" + std::string(status_line) == output, "body and status line do not make up the output");
    fuzz::expect(split.status == reference_count(status_line, 65535), "status is not what the last line says");
  }

  // Whatever the body holds, the status that curl appends after it is the one read back.
  const auto status = static_cast<std::uint16_t>(size >= 2 ? (data[0] << 8 | data[1]) : size);
  const auto appended = github::split_curl_output(output + "\n" + std::to_string(status));
  fuzz::expect(appended.status == status && appended.body == output, "an appended status line does not read back");

  constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
  constexpr std::uint64_t kU64 = std::numeric_limits<std::uint64_t>::max();
  for (const std::uint64_t max : {std::uint64_t{65535}, kU32, kU64}) {
    fuzz::expect(github::parse_unsigned_decimal(output, max) == reference_count(output, max),
                 "count differs from the reference reading");
  }

  const auto counts = github::parse_ahead_behind(output);
  const auto tab = output.find('\t');
  fuzz::expect(counts.has_value() == (tab != std::string::npos), "counts without a tab, or none with one");
  if (counts) {
    fuzz::expect(counts->first == reference_count(std::string_view(output).substr(0, tab), kU32) &&
                     counts->second == reference_count(std::string_view(output).substr(tab + 1), kU32),
                 "ahead/behind differ from the halves at the first tab");
  }
  return 0;
}
