// The edits of the profile patch file "cordis.patch.yml": an edit that the YAML check lets
// pass holds what was asked, reads back through the reading functions, keeps the byte order
// mark and the other settings, and a second edit of the same kind changes nothing.
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "accounts/patch_file_check.h"
#include "accounts/patch_file_edits.h"
#include "core/text.h"
#include "fuzz_support.h"

namespace {

using accounts::XiaoaiPacing;

constexpr std::array<std::string_view, 4> kModes = {"off", "notice", "excerpt", "full"};
constexpr std::array<std::string_view, 3> kProviders = {"deepseek-official", "zhipu-official", "zhipu-coding-official"};
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A reading's value; none for a reading that failed.
template <class T>
std::optional<T> read_value(const core::Result<T>& read) {
  return read.ok() ? std::optional<T>(*read) : std::nullopt;
}

// The text without its byte order mark, which every edit must keep in front.
std::string_view without_mark(std::string_view text) {
  return core::starts_with(text, kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

// The signed decimal read another way: std::from_chars, which takes a "-" but no "+".
std::optional<std::int64_t> reference_integer(std::string_view text) {
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  if (text.empty() || (plus && text.front() == '-')) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void expect_mark_kept(std::string_view text, std::string_view written) {
  fuzz::expect(core::starts_with(written, kByteOrderMark) == core::starts_with(text, kByteOrderMark),
               "an edit lost or added the byte order mark");
}

void check_turn_end_mode(const std::string& text, std::string_view mode) {
  const auto written = accounts::write_turn_end_mode(text, mode);
  if (!written.ok()) return;
  expect_mark_kept(text, *written);
  if (!accounts::check_speaker_edit(text, *written, {{"turnEndMode", std::string(mode)}}).ok()) return;
  fuzz::expect(read_value(accounts::read_search_provider(*written)) == read_value(accounts::read_search_provider(text)),
               "turn-end edit changed the search provider");
  const auto mode_read = accounts::read_turn_end_mode(*written);
  fuzz::expect(mode_read.ok() && *mode_read == mode, "a checked turn-end edit does not read back");
  const auto again = accounts::write_turn_end_mode(*written, mode);
  fuzz::expect(again.ok() && *again == *written, "a second turn-end edit changed the text again");
}

void check_search_provider(const std::string& text, std::string_view provider) {
  const auto written = accounts::write_search_provider(text, provider);
  if (!written) return;
  expect_mark_kept(text, *written);
  fuzz::expect(read_value(accounts::read_pacing(*written)) == read_value(accounts::read_pacing(text)), "search edit changed the pacing");
  if (!accounts::check_search_provider_edit(text, *written, provider).ok()) return;
  fuzz::expect(read_value(accounts::read_search_provider(*written)) == std::string(provider), "new provider does not read back");
  fuzz::expect(accounts::write_search_provider(*written, provider) == written, "a second search edit changed the text again");
}

void check_pacing(const std::string& text, const XiaoaiPacing& pacing) {
  const auto written = accounts::write_pacing(text, pacing);
  if (!written.ok()) return;
  expect_mark_kept(text, *written);
  fuzz::expect(written->empty() || core::ends_with(*written, "\n"), "pacing edit left no line feed at the end");
  const std::vector<accounts::SpeakerSetting> settings = {
      {"chunkLimit", std::to_string(pacing.chunk_limit)},
      {"msPerChar", std::to_string(pacing.ms_per_char)},
      {"chunkIntervalMs", std::to_string(pacing.chunk_interval_ms)},
      {"chunkPauseCapMs", std::to_string(pacing.chunk_pause_cap_ms)}};
  if (!accounts::check_speaker_edit(text, *written, settings).ok()) return;
  fuzz::expect(read_value(accounts::read_pacing(*written)) == pacing, "written pacing does not read back");
  const auto again = accounts::write_pacing(*written, pacing);
  fuzz::expect(again.ok() && *again == *written, "a second pacing edit changed the text again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The file is read as UTF-8 text (one that is not cannot be edited).
  const std::string text = core::lossy_utf8(fuzz::as_text(data, size));
  const auto lines = core::output_lines(without_mark(text));

  for (const std::string_view line : lines) {
    const std::string_view value = core::trim(line.substr(line.find(':') + 1));
    const auto number = accounts::parse_patch_integer(value);
    fuzz::expect(number == reference_integer(value), "integer differs from the reference reading");
    if (number) fuzz::expect(accounts::parse_patch_integer(std::to_string(*number)) == number, "integer does not read back");
  }

  check_turn_end_mode(text, kModes[size % kModes.size()]);
  check_search_provider(text, kProviders[size % kProviders.size()]);

  // The pacing read from the file, moved, and the values at both ends of the range.
  const XiaoaiPacing read = read_value(accounts::read_pacing(text)).value_or(XiaoaiPacing{});
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t shift = static_cast<std::int64_t>(size);
  check_pacing(text, XiaoaiPacing{read.chunk_interval_ms ^ shift, read.chunk_limit ^ 1, kMin, kMax});
  return 0;
}
