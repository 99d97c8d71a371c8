// git's zero-context diff of one file as the pair view reads it, and the two sides made from the
// old text with its hunks applied. Input: a byte of piece size and bounds, then the old text, a
// zero byte, and either the new text (the diff is made here as git writes it) or, after a
// second zero byte, any diff text.
#include <algorithm>
#include <string>
#include <vector>

#include "backup/pair_diff.h"
#include "backup/pair_sides.h"
#include "fuzz_support.h"

namespace {

// The text's lines, each with its line feed (the last one may have none).
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::size_t length = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

void append_lines(std::string& diff, char sign, const std::vector<std::string_view>& lines,
                  std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    diff += sign;
    diff += lines[i];
    if (lines[i].back() != '\n') diff += "\n\\ No newline at end of file\n";
  }
}

// The diff git could write for the two texts: one hunk between their common first and last lines.
std::string diff_of(std::string_view old_text, std::string_view new_text) {
  if (old_text == new_text) return {};
  const auto old_lines = lines_of(old_text);
  const auto new_lines = lines_of(new_text);
  std::size_t head = 0;
  while (head < old_lines.size() && head < new_lines.size() && old_lines[head] == new_lines[head])
    ++head;
  std::size_t tail = 0;
  while (tail < old_lines.size() - head && tail < new_lines.size() - head &&
         old_lines[old_lines.size() - 1 - tail] == new_lines[new_lines.size() - 1 - tail]) {
    ++tail;
  }
  const std::size_t c = old_lines.size() - head - tail;
  const std::size_t s = new_lines.size() - head - tail;
  std::string diff =
      "diff --git a/f b/f\nindex "
      "1111111111111111111111111111111111111111..2222222222222222222222222222222222222222 "
      "100644\n--- a/f\n+++ b/f\n";
  diff += "@@ -" + std::to_string(c > 0 ? head + 1 : head) + "," + std::to_string(c) + " +" +
          std::to_string(s > 0 ? head + 1 : head) + "," + std::to_string(s) + " @@\n";
  append_lines(diff, '-', old_lines, head, head + c);
  append_lines(diff, '+', new_lines, head, head + s);
  return diff;
}

backup::PairDiff read_in_pieces(std::string_view diff, std::size_t piece, std::size_t lines,
                                std::size_t bytes) {
  backup::PairDiffReader reader(lines, bytes);
  for (std::size_t at = 0; at < diff.size(); at += piece) reader.feed(diff.substr(at, piece));
  return reader.finish();
}

std::string hunks_text(const backup::PairDiff& read) {
  std::string text;
  for (const auto& hunk : read.hunks) {
    backup::append_pair_hunk_json(text, hunk);
    text += hunk.added;
    text += hunk.added_cut ? "|cut|" : "|";
  }
  return text + std::to_string(read.more_hunks) + (read.changed ? "c" : "") +
         (read.binary ? "b" : "") + (read.old_file ? "o" : "") + (read.new_file ? "n" : "") +
         read.old_blob;
}

backup::PairSideTexts sides_of(const backup::PairDiff& read, std::string_view old_text,
                               std::size_t piece, std::size_t limit, std::size_t lines) {
  backup::PairSides sides(read, limit, lines);
  for (std::size_t at = 0; at < old_text.size(); at += piece) {
    if (!sides.feed(old_text.substr(at, piece))) break;
  }
  return sides.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + (data[0] & 0x0f);
  const bool small = (data[0] & 0x10) != 0;
  const std::string_view rest = fuzz::as_text(data + 1, size - 1);
  const std::size_t split = rest.find('\0');
  if (split == std::string_view::npos) return 0;
  const std::string_view old_text = rest.substr(0, split);
  std::string_view second = rest.substr(split + 1);
  const bool made = second.empty() || second.front() != '\0';
  std::string diff = made ? diff_of(old_text, second) : std::string(second.substr(1));

  const std::size_t lines = small ? 3 : 100000;
  const std::size_t bytes = small ? 40 : 1 << 20;
  const backup::PairDiff whole = backup::read_pair_diff(diff, lines, bytes);
  const backup::PairDiff pieces = read_in_pieces(diff, piece, lines, bytes);
  fuzz::expect(hunks_text(whole) == hunks_text(pieces), "the diff read in pieces reads otherwise");
  std::size_t kept = 0;
  for (const auto& hunk : whole.hunks) kept += hunk.added.size();
  fuzz::expect(kept <= bytes + 1, "more added text kept than the bound");

  const backup::PairSideTexts sides = sides_of(whole, old_text, piece, bytes, lines);
  fuzz::expect(sides.left.bytes.size() <= bytes && sides.right.bytes.size() <= bytes,
               "a side beyond its bound");
  if (!made) return 0;

  // A diff of the two texts lays the new text on the old one: each side is the start of its
  // text, and the whole text where nothing was cut (a carriage return alone after the last line
  // shown is no line of its own).
  const std::string_view new_text = second;
  const auto is_start = [](std::string_view text, const platform::FileStart& side) {
    if (!text.starts_with(side.bytes)) return false;
    const std::string_view rest = text.substr(side.bytes.size());
    return side.more || rest.empty() || rest == "\r";
  };
  fuzz::expect(!sides.unaligned, "git's hunks did not fit the text they were made of");
  fuzz::expect(is_start(old_text, sides.left), "the old side is not its text");
  fuzz::expect(is_start(new_text, sides.right), "the new side is not the new text");
  return 0;
}
