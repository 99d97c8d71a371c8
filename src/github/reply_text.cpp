#include "github/reply_text.h"

#include "core/text.h"
#include "github/token_forms.h"

namespace github {

std::string mask_token(std::string_view text, std::string_view token) {
  std::string masked(text);
  for (const auto& form : token_forms(token)) masked = core::replace_all(masked, form, "***");
  return masked;
}

std::string shorten_text(std::string_view text, std::size_t limit) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // A character starts at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (characters == limit) return std::string(text.substr(0, at)) + "…";
    ++characters;
  }
  return std::string(text);
}

}  // namespace github
