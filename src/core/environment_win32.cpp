#include <windows.h>

#include "core/environment.h"
#include "core/wide_text.h"

namespace core {

std::optional<std::string> environment_value(std::string_view name) {
  const std::wstring wide_name = to_wide(name);
  std::wstring value(128, L'\0');
  while (true) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
    // A set but empty variable also gives 0, without an error.
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return from_wide(value);
    }
    value.resize(length);
  }
}

}  // namespace core
