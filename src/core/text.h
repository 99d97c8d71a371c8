#pragma once
// Small text helpers shared by every module: Unicode trimming, lossy UTF-8, output lines.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

/// True for the code points that Unicode counts as white space (the White_Space property).
bool is_unicode_space(char32_t code_point);

/// The text without Unicode white space at both ends; the text must be valid UTF-8.
std::string_view trim(std::string_view text);

/// The text without Unicode white space at its start.
std::string_view trim_start(std::string_view text);

/// The text without Unicode white space at its end.
std::string_view trim_end(std::string_view text);

/// True when the text is empty or only Unicode white space.
bool is_blank(std::string_view text);

/// The bytes decoded as UTF-8, each invalid sequence replaced by U+FFFD (maximal subparts).
std::string lossy_utf8(std::string_view bytes);

/// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

/// The length of the bytes without an unfinished UTF-8 sequence at their end, as a cut after a
/// number of bytes leaves one: a lead byte among the last four whose sequence needs more bytes
/// than follow it is left out with them.
std::size_t complete_utf8_length(std::string_view bytes);

/// Number of UTF-16 code units of a valid UTF-8 text.
std::size_t utf16_length(std::string_view utf8);

/// The UTF-16 code units of a UTF-8 text; each invalid sequence becomes U+FFFD.
std::u16string to_utf16(std::string_view utf8);

/// The UTF-8 text of UTF-16 code units; none when they hold an unpaired surrogate.
std::optional<std::string> from_utf16(std::u16string_view units);

/// The UTF-8 text of UTF-16 code units, each unpaired surrogate replaced by U+FFFD.
std::string lossy_from_utf16(std::u16string_view units);

/// The lines of a program's output: split at line feeds, a carriage return directly before a
/// line feed removed with it, no empty last line after a final line feed.
std::vector<std::string> output_lines(std::string_view text);

/// The parts of the text between runs of Unicode white space; no empty parts (bytes that are
/// not UTF-8 stay inside the parts).
std::vector<std::string> split_at_white_space(std::string_view text);

/// The text with every occurrence of `from` replaced by `to`; an empty `from` changes nothing.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

/// The bytes percent-encoded as in a URL: every byte but the unreserved ones (ASCII letters and
/// digits, "-", ".", "_", "~") as "%" and two hexadecimal digits, upper-case unless asked.
std::string percent_encode(std::string_view bytes, bool lower_case_digits = false);

/// True when text starts with prefix / ends with suffix.
bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

}  // namespace core
