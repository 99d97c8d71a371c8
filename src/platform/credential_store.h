#pragma once
// The credential store: one secret per (service, user name), read, written and deleted.
// The store itself is reached in credential_store_posix.cpp (Secret Service through libsecret)
// and credential_store_win32.cpp (the Windows credential manager); name checks and the failure
// texts are shared in credential_store.cpp. Every failure is one of the fixed texts below, so
// callers can print it after their own prefix.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"

namespace platform {

/// The failure text when no item is stored under the name.
inline constexpr std::string_view kNoCredentialText = "No matching entry found in secure storage";

/// The start of the failure text when the store cannot be reached: the store's own words on
/// Windows ("Couldn't access platform secure storage: "), on Linux Chinese ones that name the
/// keyring ("无法访问系统密钥环（Secret Service）："), followed there by what could not be reached.
std::string unreachable_credential_prefix();

/// The start of the failure text for any other failure of the store.
inline constexpr std::string_view kPlatformCredentialPrefix = "Platform secure storage failure: ";

/// The failure text when the stored (or given) value is not valid text.
inline constexpr std::string_view kBadEncodingCredentialText = "Data is not UTF-8 encoded";

/// The most UTF-16 code units a stored value may hold (2,560 bytes).
inline constexpr std::size_t kMaxCredentialValueUnits = 1280;

/// The most UTF-16 code units a user name may hold.
inline constexpr std::size_t kMaxCredentialUserUnits = 512;

/// The kinds of credential failure, each with its own text.
enum class CredentialErrorKind {
  NoEntry,      ///< "No matching entry found in secure storage"
  Unreachable,  ///< unreachable_credential_prefix() + "{}"
  Platform,     ///< "Platform secure storage failure: {}"
  BadEncoding,  ///< "Data is not UTF-8 encoded"
  TooLong,      ///< "Attribute '{}' is longer than platform limit of {} chars"
  Invalid,      ///< "Attribute {} is invalid: {}"
  Ambiguous,    ///< "Entry is matched by {} credentials: {}"
};

/// The kind of a failure text produced by a CredentialEntry (Platform for any other text).
CredentialErrorKind credential_error_kind(std::string_view message);

/// True when the failure text says that nothing is stored under the name.
bool is_no_credential(std::string_view message);

/// Refuses a value that the store cannot hold, before the store is touched: BadEncoding for
/// text that is not UTF-8, TooLong above kMaxCredentialValueUnits UTF-16 code units.
core::Status check_credential_value(std::string_view value);

/// One item of the credential store. Opening only checks the names; the store is reached by
/// read, write and remove, each on its own (nothing is cached).
class CredentialEntry {
 public:
  /// The entry of `user` under `service`; fails Invalid for an empty or non-UTF-8 user name and
  /// TooLong for a user name above kMaxCredentialUserUnits.
  static core::Result<CredentialEntry> open(std::string service, std::string user);

  /// The stored value; NoEntry when none is stored, BadEncoding when it is not UTF-8 text.
  core::Result<std::string> read() const;

  /// Replaces or creates the stored value; a value above kMaxCredentialValueUnits (TooLong) or
  /// not UTF-8 (BadEncoding) is refused before the store is touched.
  core::Status write(std::string_view value) const;

  /// Deletes the stored value; NoEntry when none was stored.
  core::Status remove() const;

  const std::string& service() const { return service_; }
  const std::string& user() const { return user_; }

 private:
  CredentialEntry(std::string service, std::string user)
      : service_(std::move(service)), user_(std::move(user)) {}
  std::string service_;
  std::string user_;
};

}  // namespace platform
