// The edits of the profile patch file "cordis.patch.yml": each edit changes only the lines that
// it owns or adds an entry; an edit that the YAML check lets pass holds what was asked, reads
// back through the reading functions, and a second edit of the same kind changes nothing.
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
using Lines = std::vector<std::string>;

constexpr std::array<std::string_view, 4> kModes = {"off", "notice", "excerpt", "full"};
constexpr std::array<std::string_view, 3> kProviders = {"deepseek-official", "zhipu-official", "zhipu-coding-official"};
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool starts_trimmed(std::string_view line, std::string_view key) { return core::starts_with(core::trim(line), key); }

// A line's text after its indentation and a list item's dash.
std::string_view past_dash(std::string_view line) {
  const std::string_view trimmed = core::trim(line);
  if (core::starts_with(trimmed, "-") && core::trim(trimmed.substr(1)).size() < trimmed.size() - 1) return core::trim(trimmed.substr(1));
  return trimmed;
}

// The text without its byte order mark, which every edit must keep in front.
std::string_view without_mark(std::string_view text) {
  return core::starts_with(text, kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

// The lines of an edit's output as it wrote them: split at line feeds only (a line of the file
// read may end with a carriage return, which is written back before the line feed).
Lines written_lines(std::string_view text) {
  Lines lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

// The lines of a text as a second edit sees them: a line of the first edit that ended with a
// carriage return loses it when it is read again, as a line end.
Lines settled_lines(std::string_view text) {
  Lines lines = core::output_lines(text);
  for (auto& line : lines) {
    while (!line.empty() && line.back() == '\r') line.pop_back();
  }
  return lines;
}

std::string joined(const Lines& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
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

// True when `after` holds the lines of `before` in their order, each unchanged or rewritten as
// the edit may (`rewritten(old, new)`), with whole lines added between them.
template <typename Rewritten>
bool keeps_lines_in_order(const Lines& before, const Lines& after, Rewritten rewritten) {
  std::size_t next = 0;
  for (const auto& line : before) {
    while (next < after.size() && after[next] != line && !rewritten(line, after[next])) ++next;
    if (next == after.size()) return false;
    ++next;
  }
  return true;
}

void expect_mark_kept(std::string_view text, std::string_view written) {
  fuzz::expect(core::starts_with(written, kByteOrderMark) == core::starts_with(text, kByteOrderMark),
               "an edit lost or added the byte order mark");
}

void check_turn_end_mode(const std::string& text, const Lines& lines, std::string_view mode) {
  const std::string written = accounts::write_turn_end_mode(text, mode);
  expect_mark_kept(text, written);
  const Lines after = written_lines(without_mark(written));
  fuzz::expect(after.size() >= lines.size(), "turn-end edit lost lines");
  // Its own lines take the new mode; an empty top-level plugin list ("plugins: []") loses its
  // brackets to take the entry; a config written on one line leaves its key alone on the line.
  const std::string new_line = "turnEndMode: " + std::string(mode);
  const auto rewritten = [&](std::string_view line, std::string_view now) {
    if (starts_trimmed(line, "turnEndMode:")) return core::trim(now) == new_line;
    if (core::starts_with(past_dash(line), "config:")) return core::starts_with(past_dash(now), "config:");
    return core::starts_with(line, "plugins:") && core::starts_with(now, "plugins:");
  };
  fuzz::expect(keeps_lines_in_order(lines, after, rewritten), "turn-end edit changed a line it does not own");
  fuzz::expect(accounts::read_search_provider(written) == accounts::read_search_provider(text),
               "turn-end edit changed the search provider");
  if (!accounts::check_speaker_edit(text, written, {{"turnEndMode", std::string(mode)}}).ok()) return;
  fuzz::expect(accounts::read_turn_end_mode(written) == mode, "a checked turn-end edit does not read back");
  fuzz::expect(settled_lines(accounts::write_turn_end_mode(written, mode)) == settled_lines(written),
               "a second turn-end edit changed the lines again");
}

void check_search_provider(const std::string& text, const Lines& lines, std::string_view provider) {
  const auto written = accounts::write_search_provider(text, provider);
  bool has_line = false;
  for (const auto& line : lines) has_line = has_line || starts_trimmed(line, "searchProvider:");
  fuzz::expect(written.has_value() == has_line, "search edit with no line to edit, or none with one");
  if (!written) return;
  expect_mark_kept(text, *written);
  const Lines after = written_lines(without_mark(*written));
  fuzz::expect(without_mark(*written) == joined(after) && after.size() == lines.size(), "search edit added or lost lines");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!starts_trimmed(lines[i], "searchProvider:")) {
      fuzz::expect(after[i] == lines[i], "search edit changed a line it does not own");
      continue;
    }
    const std::string_view indent = std::string_view(lines[i]).substr(0, lines[i].size() - core::trim_start(lines[i]).size());
    fuzz::expect(after[i] == std::string(indent) + "searchProvider: " + std::string(provider),
                 "search edit lost a line's indentation");
  }
  fuzz::expect(accounts::read_search_provider(*written) == provider, "new provider does not read back");
  fuzz::expect(accounts::read_pacing(*written) == accounts::read_pacing(text), "search edit changed the pacing");
}

void check_pacing(const std::string& text, const XiaoaiPacing& pacing) {
  const std::string written = accounts::write_pacing(text, pacing);
  expect_mark_kept(text, written);
  fuzz::expect(accounts::read_pacing(written) == pacing, "written pacing does not read back");
  fuzz::expect(core::ends_with(written, "\n"), "pacing edit left no line feed at the end");
  const std::vector<accounts::SpeakerSetting> settings = {
      {"chunkLimit", std::to_string(pacing.chunk_limit)},
      {"msPerChar", std::to_string(pacing.ms_per_char)},
      {"chunkIntervalMs", std::to_string(pacing.chunk_interval_ms)},
      {"chunkPauseCapMs", std::to_string(pacing.chunk_pause_cap_ms)}};
  if (!accounts::check_speaker_edit(text, written, settings).ok()) return;
  fuzz::expect(settled_lines(accounts::write_pacing(written, pacing)) == settled_lines(written),
               "a second pacing edit changed the lines again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The file is read as UTF-8 text (one that is not cannot be edited).
  const std::string text = core::lossy_utf8(fuzz::as_text(data, size));
  const Lines lines = core::output_lines(without_mark(text));

  for (const std::string_view line : lines) {
    const std::string_view value = core::trim(line.substr(line.find(':') + 1));
    const auto number = accounts::parse_patch_integer(value);
    fuzz::expect(number == reference_integer(value), "integer differs from the reference reading");
    if (number) fuzz::expect(accounts::parse_patch_integer(std::to_string(*number)) == number, "integer does not read back");
  }

  check_turn_end_mode(text, lines, kModes[size % kModes.size()]);
  check_search_provider(text, lines, kProviders[size % kProviders.size()]);

  // The pacing read from the file, moved, and the values at both ends of the range.
  const XiaoaiPacing read = accounts::read_pacing(text);
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t shift = static_cast<std::int64_t>(size);
  check_pacing(text, XiaoaiPacing{read.chunk_interval_ms ^ shift, read.chunk_limit ^ 1, kMin, kMax});
  return 0;
}
