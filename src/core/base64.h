#pragma once
// Base64 with the standard alphabet and "=" padding, on one line.

#include <string>
#include <string_view>

namespace core {

/// The bytes in standard base64 (RFC 4648, "+" and "/", "=" padding), without line breaks.
std::string base64_encode(std::string_view bytes);

/// Appends base64_encode(bytes) to `out`, without a copy of its own.
void append_base64(std::string& out, std::string_view bytes);

}  // namespace core
