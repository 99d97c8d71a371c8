// The line edits of the profile patch file "cordis.patch.yml": each edit changes only the lines
// that it owns, writes every other line back, and leaves what the other edits read alone.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "accounts/patch_file_edits.h"
#include "core/text.h"
#include "fuzz_support.h"

namespace {

using accounts::XiaoaiPacing;
using Lines = std::vector<std::string>;

constexpr std::array<std::string_view, 4> kModes = {"off", "notice", "excerpt", "full"};
constexpr std::array<std::string_view, 3> kProviders = {"deepseek-official", "zhipu-official", "zhipu-coding-official"};

// What write_pacing appends: a line feed, its three comment lines and the speaker entry.
std::string pacing_entry(std::string_view mode, std::int64_t excerpt_limit, const XiaoaiPacing& p) {
  std::string text = "\n";
  for (std::size_t i = 0; i < 3; ++i) text += std::string(accounts::kOwnCommentLines[i]) + "\n";
  return text + "- id: xiaoai-notify\n  config:\n    turnEndMode: " + std::string(mode) +
         "\n    excerptLimit: " + std::to_string(excerpt_limit) + "\n    chunkLimit: " + std::to_string(p.chunk_limit) +
         "\n    msPerChar: " + std::to_string(p.ms_per_char) + "\n    chunkIntervalMs: " +
         std::to_string(p.chunk_interval_ms) + "\n    chunkPauseCapMs: " + std::to_string(p.chunk_pause_cap_ms) + "\n";
}

bool starts_trimmed(std::string_view line, std::string_view key) { return core::starts_with(core::trim(line), key); }
bool is_entry(std::string_view line) { return starts_trimmed(line, "- id:"); }
bool is_speaker_entry(std::string_view line) {
  return is_entry(line) && line.find("xiaoai-notify") != std::string_view::npos;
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

// True when every changed line of `after` (line for line against `before`) is one that
// `owned` accepts and became `replacement(old line)`.
template <typename Owned, typename Replacement>
bool only_owned_lines_changed(const Lines& before, const Lines& after, Owned owned, Replacement replacement) {
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (after[i] != before[i] && !(owned(before[i]) && after[i] == replacement(before[i]))) return false;
  }
  return true;
}

std::size_t indentation(std::string_view line) { return line.size() - core::trim_start(line).size(); }

// The speaker blocks as this target reads them: after a speaker entry line, every line up to the
// next entry line, or to the first line that is neither blank nor a comment and is indented no
// deeper than the entry line (a line of another section); the blank and comment lines directly
// before such an ending line belong to what follows it.
struct SpeakerLines {
  std::vector<bool> inside;           ///< per line: inside a speaker block after its entry line
  std::optional<std::size_t> last_entry;
  bool last_ends_at_section = false;  ///< the last block was ended by a line of another section
  std::size_t last_end_indent = 0;    ///< and that line's indentation
};

SpeakerLines speaker_lines(const Lines& lines) {
  SpeakerLines found;
  bool in_speaker_block = false;
  std::size_t entry_indent = 0;
  std::vector<std::size_t> tail;  // the block's blank and comment lines since its last other line
  const auto end_block = [&] {
    for (const std::size_t at : tail) found.inside[at] = false;
    tail.clear();
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string_view trimmed = core::trim(line);
    const bool blank_or_comment = trimmed.empty() || core::starts_with(trimmed, "#");
    if (is_entry(line)) {
      if (in_speaker_block) end_block();
      in_speaker_block = is_speaker_entry(line);
      if (in_speaker_block) {
        entry_indent = indentation(line);
        found.last_entry = i;
        found.last_ends_at_section = false;
      }
    } else if (in_speaker_block && !blank_or_comment && indentation(line) <= entry_indent) {
      end_block();
      in_speaker_block = false;
      found.last_ends_at_section = true;
      found.last_end_indent = indentation(line);
    }
    found.inside.push_back(in_speaker_block && !is_entry(line));
    if (!found.inside.back()) continue;
    if (blank_or_comment) {
      tail.push_back(i);
    } else {
      tail.clear();
    }
  }
  return found;
}

// For each line, whether it stands inside a speaker block after its entry line.
std::vector<bool> inside_speaker_blocks(const Lines& lines) { return speaker_lines(lines).inside; }

void check_turn_end_mode(const std::string& text, const Lines& lines, std::string_view mode) {
  const std::string written = accounts::write_turn_end_mode(text, mode);
  const Lines after = written_lines(written);
  const std::string new_line = "    turnEndMode: " + std::string(mode);
  fuzz::expect(after.size() >= lines.size(), "turn-end edit lost lines");
  const std::vector<bool> inside = inside_speaker_blocks(lines);
  bool replaced = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool owned = inside[i] && starts_trimmed(lines[i], "turnEndMode:");
    replaced = replaced || owned;
    fuzz::expect(after[i] == (owned ? new_line : lines[i]), "turn-end edit changed a line it does not own");
  }
  if (replaced) {
    fuzz::expect(written == joined(after) && after.size() == lines.size(), "a replacing turn-end edit appended");
  } else {
    fuzz::expect(core::starts_with(written, joined(lines) + "\n# ") &&
                     core::ends_with(written, "- id: xiaoai-notify\n  config:\n" + new_line + "\n    excerptLimit: 120\n"),
                 "turn-end entry not appended after the lines");
    const bool short_form = text.find("xiaoai-notify") != std::string::npos;
    fuzz::expect(after.size() == lines.size() + (short_form ? 6 : 7), "turn-end entry of the wrong form");
  }
  // A text without any such line reads the new mode; the edit touches nothing the others read.
  bool has_mode_line = false;
  for (const auto& line : lines) has_mode_line = has_mode_line || starts_trimmed(line, "turnEndMode:");
  if (!has_mode_line) fuzz::expect(accounts::read_turn_end_mode(written) == mode, "appended mode does not read back");
  fuzz::expect(accounts::read_pacing(written) == accounts::read_pacing(text), "turn-end edit changed the pacing");
  fuzz::expect(accounts::read_search_provider(written) == accounts::read_search_provider(text),
               "turn-end edit changed the search provider");
  fuzz::expect(settled_lines(accounts::write_turn_end_mode(written, mode)) == settled_lines(written),
               "a second turn-end edit changed the lines again");
}

void check_search_provider(const std::string& text, const Lines& lines, std::string_view provider) {
  const auto written = accounts::write_search_provider(text, provider);
  bool has_line = false;
  for (const auto& line : lines) has_line = has_line || starts_trimmed(line, "searchProvider:");
  fuzz::expect(written.has_value() == has_line, "search edit with no line to edit, or none with one");
  if (!written) return;
  const Lines after = written_lines(*written);
  fuzz::expect(*written == joined(after) && after.size() == lines.size(), "search edit added or lost lines");
  fuzz::expect(only_owned_lines_changed(
                   lines, after, [](std::string_view line) { return starts_trimmed(line, "searchProvider:"); },
                   [&](std::string_view line) {
                     const std::string_view rest = core::trim_start(line);
                     return std::string(line.substr(0, line.size() - rest.size())) + "searchProvider: " +
                            std::string(provider);
                   }),
               "search edit changed a line it does not own, or lost its indentation");
  fuzz::expect(accounts::read_search_provider(*written) == provider, "new provider does not read back");
  fuzz::expect(accounts::read_turn_end_mode(*written) == accounts::read_turn_end_mode(text),
               "search edit changed the turn-end mode");
  fuzz::expect(accounts::read_pacing(*written) == accounts::read_pacing(text), "search edit changed the pacing");
}

void check_pacing(const std::string& text, const Lines& lines, const XiaoaiPacing& pacing) {
  const std::string written = accounts::write_pacing(text, pacing);
  fuzz::expect(accounts::read_pacing(written) == pacing, "written pacing does not read back");

  // The lines that the edit owns are the speaker blocks and its own comments above them; it
  // keeps the blocks' last turn-end mode and excerpt limit, and every other line in its order.
  // The new entry stands where the last block stood when a top-level line of another section
  // ended that block (the kept lines from there on follow it), else after every kept line.
  Lines kept;
  std::string mode = "off";
  std::int64_t excerpt_limit = 120;
  const SpeakerLines speaker = speaker_lines(lines);
  const std::vector<bool>& inside = speaker.inside;
  std::optional<std::size_t> split;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (speaker.last_ends_at_section && speaker.last_end_indent == 0 && speaker.last_entry == i) split = kept.size();
    if (inside[i]) {
      const std::string_view trimmed = core::trim(line);
      if (core::starts_with(trimmed, "turnEndMode:") && !core::trim(trimmed.substr(12)).empty()) {
        mode = core::trim(trimmed.substr(12));
      }
      if (core::starts_with(trimmed, "excerptLimit:")) {
        excerpt_limit = reference_integer(core::trim(trimmed.substr(13))).value_or(excerpt_limit);
      }
    }
    if (!inside[i] && !is_speaker_entry(line)) kept.push_back(line);
  }
  const std::string entry = pacing_entry(mode, excerpt_limit, pacing) +
                            joined(Lines(kept.begin() + static_cast<std::ptrdiff_t>(split.value_or(kept.size())), kept.end()));
  kept.resize(split.value_or(kept.size()));
  fuzz::expect(core::ends_with(written, entry), "written speaker entry or the lines after it differ");
  const std::string rest = written.substr(0, written.size() - entry.size());
  fuzz::expect(rest.empty() || rest.back() == '\n', "the kept lines do not end with a line feed");
  // The kept lines end with a line feed, so a last empty one becomes the empty line before
  // the appended entry.
  std::size_t next = 0;
  for (const auto& line : written_lines(rest)) {
    for (; next < kept.size() && kept[next] != line; ++next) {
      fuzz::expect(accounts::is_own_comment_line(kept[next]), "pacing edit dropped a line it does not own");
    }
    fuzz::expect(next < kept.size(), "pacing edit wrote a line that was not there");
    ++next;
  }
  std::size_t empty_left = 0;
  for (; next < kept.size(); ++next) {
    empty_left += kept[next].empty() ? 1 : 0;
    fuzz::expect(accounts::is_own_comment_line(kept[next]) || (kept[next].empty() && empty_left == 1),
                 "pacing edit dropped a last line");
  }
  fuzz::expect(settled_lines(accounts::write_pacing(written, pacing)) == settled_lines(written),
               "a second pacing edit changed the lines again");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The file is read as UTF-8 text (one that is not cannot be edited).
  const std::string text = core::lossy_utf8(fuzz::as_text(data, size));
  const Lines lines = core::output_lines(text);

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
  check_pacing(text, lines, XiaoaiPacing{read.chunk_interval_ms ^ shift, read.chunk_limit ^ 1, kMin, kMax});
  return 0;
}
