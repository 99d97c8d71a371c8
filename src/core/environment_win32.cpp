#include <windows.h>

#include "core/environment.h"
#include "core/wide_text.h"

namespace core {
namespace {

// The variable's UTF-16 text from the process's own block; none when it is unset.
std::optional<std::wstring> read_wide(std::string_view name) {
  const std::wstring wide_name = to_wide(name);
  std::wstring value(128, L'\0');
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    // A set but empty variable also gives 0, without an error.
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);
  }
}

}  // namespace

std::optional<std::string> environment_value(std::string_view name) {
  const auto wide = read_wide(name);
  if (!wide) return std::nullopt;
  return from_wide(*wide);
}

// Text with an unpaired surrogate is no Unicode text: it counts as unset.
std::optional<std::string> environment_text(const char* name) {
  const auto wide = read_wide(name);
  if (!wide) return std::nullopt;
  return from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(wide->data()), wide->size()));
}

}  // namespace core
