/*
 * Keeps one secret per user and service in the Windows credential store, as a generic credential.
 * Reading, writing and removing build the same target name through one helper, so they address the
 * same entry. Text is converted to UTF-16 bytes on the way in and back on the way out. A failed
 * system call goes through one mapping from error code to failure text.
 */
#include <windows.h>
#include <wincred.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/wide_text.h"
#include "platform/credential_store.h"

namespace platform {
namespace {

// The generic credential of an entry is named "{user}.{service}".
std::wstring target_of(const std::string& service, const std::string& user) {
  return core::to_wide(user + "." + service);
}

std::string windows_error_name(DWORD code) {
  switch (code) {
    case ERROR_INVALID_PARAMETER: return "Windows ERROR_INVALID_PARAMETER";
    case ERROR_INVALID_FLAGS: return "Windows ERROR_INVALID_FLAGS";
    case ERROR_NOT_FOUND: return "Windows ERROR_NOT_FOUND";
    case ERROR_NO_SUCH_LOGON_SESSION: return "Windows ERROR_NO_SUCH_LOGON_SESSION";
    case ERROR_BAD_USERNAME: return "Windows ERROR_BAD_USERNAME";
    default: return "Windows error code " + std::to_string(code);
  }
}

// A missing entry and an absent logon session get their own texts, so callers can tell them from
// other platform errors.
core::Failure from_error(DWORD code) {
  if (code == ERROR_NOT_FOUND) return core::fail(std::string(kNoCredentialText));
  if (code == ERROR_NO_SUCH_LOGON_SESSION) {
    return core::fail(unreachable_credential_prefix() + windows_error_name(code));
  }
  return core::fail(std::string(kPlatformCredentialPrefix) + windows_error_name(code));
}

struct CredentialFree {
  void operator()(CREDENTIALW* credential) const { ::CredFree(credential); }
};

}  // namespace

std::string unreachable_credential_prefix() { return "Couldn't access platform secure storage: "; }

core::Result<std::string> CredentialEntry::read() const {
  CREDENTIALW* raw = nullptr;
  if (!::CredReadW(target_of(service_, user_).c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
    return from_error(::GetLastError());
  }
  // Owns the block CredReadW allocated, so the encoding failures below free it too.
  const std::unique_ptr<CREDENTIALW, CredentialFree> credential(raw);
  // The value is stored as UTF-16 code units without a terminator.
  const DWORD size = credential->CredentialBlobSize;
  // Two bytes make one unit: 6 bytes give 3 units, while 5 cannot be UTF-16 and fail.
  if (size % 2 != 0) return core::fail(std::string(kBadEncodingCredentialText));
  std::u16string units(size / 2, u'\0');
  if (size > 0) std::memcpy(units.data(), credential->CredentialBlob, size);
  auto text = core::from_utf16(units);
  if (!text) return core::fail(std::string(kBadEncodingCredentialText));
  return std::move(*text);
}

core::Status CredentialEntry::write(std::string_view value) const {
  if (auto checked = check_credential_value(value); !checked) return checked;
  // These three buffers must outlive CredWriteW, because the structure only points into them.
  std::wstring target = target_of(service_, user_);
  std::wstring user = core::to_wide(user_);
  std::u16string units = core::to_utf16(value);
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = target.data();
  credential.UserName = user.data();
  // The size is in bytes, not units: "abc" gives 3 units, so 6.
  credential.CredentialBlobSize = static_cast<DWORD>(units.size() * sizeof(char16_t));
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(units.data());
  credential.Persist = CRED_PERSIST_ENTERPRISE;
  if (!::CredWriteW(&credential, 0)) return from_error(::GetLastError());
  return core::ok_status();
}

// Removing an entry that does not exist is a failure, with the same text as reading it.
core::Status CredentialEntry::remove() const {
  if (!::CredDeleteW(target_of(service_, user_).c_str(), CRED_TYPE_GENERIC, 0)) {
    return from_error(::GetLastError());
  }
  return core::ok_status();
}

}  // namespace platform
