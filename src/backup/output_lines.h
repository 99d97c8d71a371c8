#pragma once
// Walking the lines of git's text output.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace backup {

/// The lines of a git output (split at line feeds, a carriage return before a line feed removed
/// with it, no empty last line), read front to back by the parsers.
class OutputLines {
 public:
  explicit OutputLines(std::string_view text);
  /// The next line, untouched; none at the end.
  std::optional<std::string> next();

 private:
  std::vector<std::string> lines_;
  std::size_t position_ = 0;
};

/// Every piece between line feeds, inner empty ones included, one final carriage return removed
/// from each, and only an empty last piece dropped: 'a\n\nb' gives 'a', '', 'b'; '' gives none.
std::vector<std::string> split_output_lines(std::string_view text);

/// The pieces of split_output_lines as views into `text`.
std::vector<std::string_view> split_output_line_views(std::string_view text);

/// The first lines of a text, as split_output_line_views gives them, and whether it holds more.
struct LeadingLines {
  std::vector<std::string_view> lines;  ///< views into the text
  bool more = false;                    ///< the text holds more than `lines`
};

/// At most `limit` pieces of split_output_line_views(text), found without splitting the rest.
LeadingLines leading_output_lines(std::string_view text, std::size_t limit);

/// Hands each of the first `limit` pieces of split_output_line_views(text) to `take`, in order,
/// without holding them; true when the text holds more.
bool for_each_leading_line(std::string_view text, std::size_t limit,
                           const std::function<void(std::string_view)>& take);

/// The entries of a "-z" listing: the pieces between NUL bytes, empty ones left out.
std::vector<std::string> split_nul_separated(std::string_view text);

/// The pieces of a "-z" listing read front to back: the bytes between NUL bytes, untouched and
/// empty ones included; a last piece without its NUL counts too, an empty one after the final
/// NUL does not ('a\0\0b\0' gives 'a', '', 'b').
class NulPieces {
 public:
  explicit NulPieces(std::string_view text) : rest_(text) {}
  /// The pieces are views into the text, which must outlive them.
  explicit NulPieces(std::string&&) = delete;
  /// The next piece, a view into the text; none at the end.
  std::optional<std::string_view> next();

 private:
  std::string_view rest_;
};

/// The next line whose trimmed text is not empty, untrimmed; none at the end.
std::optional<std::string> next_nonblank_line(OutputLines& lines);

}  // namespace backup
