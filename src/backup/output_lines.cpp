/*
 * Splits git's output at line feeds or NUL bytes. for_each_leading_line makes the walk over lines,
 * and the view and string splitters collect what it hands out; NulPieces shortens its view piece
 * by piece. OutputLines holds its lines as strings of its own, so it does not need the text after
 * construction.
 */
#include "backup/output_lines.h"

#include "core/text.h"

namespace backup {

OutputLines::OutputLines(std::string_view text) : lines_(core::output_lines(text)) {}

std::optional<std::string> OutputLines::next() {
  if (position_ >= lines_.size()) return std::nullopt;
  return lines_[position_++];
}

bool for_each_leading_line(std::string_view text, std::size_t limit,
                           const std::function<void(std::string_view)>& take) {
  std::size_t start = 0;
  for (std::size_t count = 0;; ++count) {
    const std::size_t nl = text.find('\n', start);
    std::string_view piece =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // Removed before the emptiness test, so a last piece that is a lone carriage return is dropped
    // too.
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    // The last piece counts only when it is not empty.
    if (nl == std::string_view::npos && piece.empty()) return false;
    // Tested once another piece is known to exist: with a limit of 1, "a\nb" hands out "a" and
    // returns true, while "a\n" returns false.
    if (count == limit) return true;
    take(piece);
    if (nl == std::string_view::npos) return false;
    start = nl + 1;
  }
}

LeadingLines leading_output_lines(std::string_view text, std::size_t limit) {
  LeadingLines result;
  result.more = for_each_leading_line(text, limit, [&result](std::string_view line) { result.lines.push_back(line); });
  return result;
}

std::vector<std::string_view> split_output_line_views(std::string_view text) {
  return leading_output_lines(text, std::string_view::npos).lines;
}

std::vector<std::string> split_output_lines(std::string_view text) {
  const auto views = split_output_line_views(text);
  return std::vector<std::string>(views.begin(), views.end());
}

std::vector<std::string> split_nul_separated(std::string_view text) {
  std::vector<std::string> entries;
  NulPieces pieces(text);
  while (const auto piece = pieces.next()) {
    if (!piece->empty()) entries.emplace_back(*piece);
  }
  return entries;
}

std::optional<std::string_view> NulPieces::next() {
  if (rest_.empty()) return std::nullopt;
  const std::size_t end = rest_.find('\0');
  const std::string_view piece = rest_.substr(0, end);
  // The NUL goes with its piece, so an empty rest means the end, also after a final NUL.
  rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
  return piece;
}

std::optional<std::string> next_nonblank_line(OutputLines& lines) {
  // The blank lines passed over are used up in the caller's reader as well.
  while (auto line = lines.next()) {
    if (!core::is_blank(*line)) return line;
  }
  return std::nullopt;
}

}  // namespace backup
