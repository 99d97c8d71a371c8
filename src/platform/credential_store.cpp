/*
 * Maps failure texts back to their kinds by wording alone, and checks names and values against the
 * store's limits before any store call. The text is the only carrier of the kind, so wording built
 * here or in the store code has to stay in step with what the classifier matches. A message with
 * other text put in front of it falls through to Platform.
 */
#include "platform/credential_store.h"

#include "core/text.h"

namespace platform {

CredentialErrorKind credential_error_kind(std::string_view message) {
  if (message == kNoCredentialText) return CredentialErrorKind::NoEntry;
  if (core::starts_with(message, unreachable_credential_prefix())) {
    return CredentialErrorKind::Unreachable;
  }
  if (message == kBadEncodingCredentialText) return CredentialErrorKind::BadEncoding;
  if (core::starts_with(message, "Entry is matched by ")) return CredentialErrorKind::Ambiguous;
  // The quote after "Attribute " belongs to the length texts: "Attribute user is invalid: cannot
  // be empty" has none and goes on to the Invalid test.
  if (core::starts_with(message, "Attribute '") &&
      message.find("' is longer than platform limit of ") != std::string_view::npos) {
    return CredentialErrorKind::TooLong;
  }
  if (core::starts_with(message, "Attribute ") &&
      message.find(" is invalid: ") != std::string_view::npos) {
    return CredentialErrorKind::Invalid;
  }
  return CredentialErrorKind::Platform;
}

bool is_no_credential(std::string_view message) {
  return credential_error_kind(message) == CredentialErrorKind::NoEntry;
}

core::Status check_credential_value(std::string_view value) {
  if (!core::is_valid_utf8(value)) return core::fail(std::string(kBadEncodingCredentialText));
  if (core::utf16_length(value) > kMaxCredentialValueUnits) {
    // The limit is counted in two-byte units but reported doubled: 1280 units read as 2560 in the
    // text.
    return core::fail("Attribute 'password encoded as UTF-16' is longer than platform limit of " +
                      std::to_string(kMaxCredentialValueUnits * 2) + " chars");
  }
  return core::ok_status();
}

core::Result<CredentialEntry> CredentialEntry::open(std::string service, std::string user) {
  if (user.empty()) return core::fail("Attribute user is invalid: cannot be empty");
  if (!core::is_valid_utf8(user) || !core::is_valid_utf8(service)) {
    return core::fail("Attribute user is invalid: not UTF-8 text");
  }
  if (core::utf16_length(user) > kMaxCredentialUserUnits) {
    return core::fail("Attribute 'user' is longer than platform limit of " +
                      std::to_string(kMaxCredentialUserUnits) + " chars");
  }
  return CredentialEntry(std::move(service), std::move(user));
}

}  // namespace platform
