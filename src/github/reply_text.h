#pragma once
// Texts that go back to a page: without the token, and cut when long.

#include <cstddef>
#include <string>
#include <string_view>

namespace github {

/// The text with every occurrence of the token, in each of its token_forms (as written, the
/// Base64 of git's Basic pair, URL-encoded), replaced by "***" (scanning from the start, not
/// overlapping); an empty token changes nothing.
std::string mask_token(std::string_view text, std::string_view token);

/// The text itself when it holds at most `limit` characters (Unicode scalar values of valid
/// UTF-8), else its first `limit` characters followed by "…".
std::string shorten_text(std::string_view text, std::size_t limit);

}  // namespace github
