/*
 * Derives the encoded spellings of a token from the token alone and scans its bytes for control
 * characters; nothing is kept between calls.
 */
#include "github/token_forms.h"

#include <algorithm>

#include "core/base64.h"
#include "core/text.h"

namespace github {

std::string basic_credentials(std::string_view token) {
  return core::base64_encode("x-access-token:" + std::string(token));
}

std::vector<std::string> token_forms(std::string_view token) {
  if (token.empty()) return {};
  std::vector<std::string> forms;
  for (std::string form : {basic_credentials(token), core::percent_encode(token),
                           core::percent_encode(token, true), std::string(token)}) {
    // When percent-encoding leaves the token unchanged, three of the four candidates are equal and
    // two forms remain.
    if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(std::move(form));
  }
  std::stable_sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return forms;
}

core::Status check_token_text(std::string_view token) {
  for (std::size_t at = 0; at < token.size(); ++at) {
    const auto byte = static_cast<unsigned char>(token[at]);
    // In UTF-8, U+0080 to U+009F are C2 80 to C2 9F, so C2 A0 passes; a final C2 has no next byte
    // to read.
    const bool c1 = byte == 0xC2 && at + 1 < token.size() && static_cast<unsigned char>(token[at + 1]) >= 0x80 &&
                    static_cast<unsigned char>(token[at + 1]) <= 0x9F;
    if (byte < 0x20 || byte == 0x7F || c1) return core::fail("Token 含有控制字符");
  }
  return core::ok_status();
}

}  // namespace github
