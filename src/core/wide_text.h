#pragma once
// UTF-8 texts to and from the wide strings of the Windows API, whose wchar_t is one UTF-16 code
// unit. Only Windows code includes this.

#include <string>
#include <string_view>

#include "core/text.h"

namespace core {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide strings are UTF-16 here");

/// The wide string of a UTF-8 text; each invalid sequence becomes U+FFFD.
inline std::wstring to_wide(std::string_view utf8) {
  const std::u16string units = to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

/// The UTF-8 text of a wide string, each unpaired surrogate replaced by U+FFFD.
inline std::string from_wide(std::wstring_view wide) {
  return lossy_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

}  // namespace core
