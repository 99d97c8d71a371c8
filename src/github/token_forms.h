#pragma once
// The forms in which the program hands the GitHub token over, and the texts a token may hold.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace github {

/// The Basic credentials that hand the token to git, as its Authorization header carries them:
/// the Base64 of "x-access-token:" and the token.
std::string basic_credentials(std::string_view token);

/// Every form in which the token can stand in a text the program gets back: as written (curl's
/// Bearer header), basic_credentials (git's header, which a hook sees in its
/// environment), and URL-encoded with upper- and lower-case digits; each once, longest first,
/// so that no form is cut by masking a shorter one first. None for an empty token.
std::vector<std::string> token_forms(std::string_view token);

/// Success unless the token holds a control character (U+0000 to U+001F, U+007F, U+0080 to
/// U+009F): the failure "Token 含有控制字符". A line break would end the header the token
/// stands in and start one of the token's own.
core::Status check_token_text(std::string_view token);

}  // namespace github
